/*
 * Implements the account setup form's rules over plain data, so IMAPSetupView only copies fields
 * in and out. The server settings follow the address through suggestServers until serversEdited is
 * set, and loadAccount fills the state from a stored account once per id.
 */
#include "app/settings/IMAPSetupState.hpp"

#include "util/UnicodeText.hpp"

#include <algorithm>

namespace qp {

std::optional<Account> IMAPSetupState::editingAccount(const std::vector<Account>& accounts,
                                                      const std::optional<UUID>& id) {
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const Account& account) { return account.id == *id; });
    if (found == accounts.end()) {
        return std::nullopt;
    }
    return *found;
}

bool IMAPSetupState::canSignIn(bool signingIn) const {
    return email.find('@') != std::string::npos && !password.empty() &&
           !settings.imapHost.empty() && !settings.smtpHost.empty() && !settings.username.empty() &&
           !signingIn;
}

void IMAPSetupState::suggestServers(const std::string& newEmail) {
    if (serversEdited) {
        return;
    }
    settings = ServerSettings::suggested(text::trimSpacesAndTabs(newEmail));
}

void IMAPSetupState::loadAccount(const std::vector<Account>& accounts,
                                 const std::optional<UUID>& id) {
    // Because of the email check, a form loaded for an id with no stored server, or for no id, is
    // loaded again on the next call for that id.
    if (loadedID == id && !email.empty()) {
        return;
    }
    loadedID = id;
    if (const auto account = editingAccount(accounts, id); account && account->server) {
        name = account->displayName.value_or("");
        // Marked first, so the address change does not bring a suggestion.
        serversEdited = true;
        email = account->email;
        settings = *account->server;
        showServers = true;
    }
    // The password is emptied even when no account matched, so switching ids never carries a
    // password over.
    password.clear();
}

} // namespace qp
