#pragma once

#include "storage/Credential.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <string_view>

namespace qp {

// Where each account's credential is kept, by account id.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored credential, or none when the account has none.
    virtual std::optional<Credential> read(const UUID& accountID) = 0;
    // Stores or replaces the account's credential.
    virtual void write(const Credential& credential, const UUID& accountID) = 0;
    // The same, with what the stored item is called where a store names its
    // items (a keyring manager shows it); other stores ignore it.
    virtual void write(const Credential& credential, const UUID& accountID,
                       std::string_view label) {
        (void)label;
        write(credential, accountID);
    }
    // Deletes the account's credential; deleting what does not exist is no error.
    // ("delete" is a C++ keyword.)
    virtual void remove(const UUID& accountID) = 0;
};

} // namespace qp
