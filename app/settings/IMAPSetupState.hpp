#pragma once

#include "model/Account.hpp"
#include "model/ServerSettings.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qp {

// What the account setup form holds, and its rules, apart from the widgets:
// the entries, the server settings that follow the address until the user
// edits a server field, and loading the account being renewed.
struct IMAPSetupState {
    std::string name;
    std::string email;
    std::string password;
    ServerSettings settings = ServerSettings::suggested("");
    // A server field was edited through the form, or an account was loaded:
    // the address no longer replaces the settings. Never reset.
    bool serversEdited = false;
    bool showServers = false;
    std::optional<std::string> error;
    // The account id the form was last loaded for.
    std::optional<UUID> loadedID;

    // The account of `accounts` with `id`; none for none or an id not listed.
    static std::optional<Account> editingAccount(const std::vector<Account>& accounts,
                                                 const std::optional<UUID>& id);

    // An address with "@", a password, both hosts and a user name, and no
    // sign-in running. Nothing is trimmed; the ports are not looked at.
    bool canSignIn(bool signingIn) const;

    // After an edit of the address: the suggestion for it (trimmed of spaces
    // and tabs) while the servers are untouched.
    void suggestServers(const std::string& newEmail);

    // Every user edit of a server field goes through here, changed or not.
    template <typename Field, typename Value>
    void editServer(Field ServerSettings::*field, Value value) {
        settings.*field = std::move(value);
        serversEdited = true;
    }

    // Fills the form for the account being renewed (`id` in `accounts`),
    // unless it was already loaded for `id`; the password is always emptied.
    void loadAccount(const std::vector<Account>& accounts, const std::optional<UUID>& id);
};

} // namespace qp
