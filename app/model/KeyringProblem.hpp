#pragma once

#include "storage/KeychainError.hpp"

#include <string>
#include <string_view>

namespace qp {

// Why an account's secrets can't be read now, when the keyring rather than the
// account is at fault: a locked collection whose unlock prompt was dismissed,
// no keyring service on the session bus, or another keyring failure. A new
// password would fix none of these, so such an account is never marked as
// needing to sign in again; its stored mail and keyring items are kept.
struct KeyringProblem {
    enum class Kind { locked, unavailable, failed };
    // Which secret could not be read; the text names it.
    enum class Secret { password, signIn, cacheKey };

    Kind kind = Kind::failed;
    Secret secret = Secret::password;
    std::string text;

    friend bool operator==(const KeyringProblem&, const KeyringProblem&) = default;
};

// The problem behind a keyring failure for the account with this address, with
// a text that says what is wrong and what to do, e.g. "The keyring is locked,
// so Quillpost can't read the password for alice@example.org. …".
KeyringProblem keyringProblem(const KeychainError& error, KeyringProblem::Secret secret,
                              std::string_view address);

} // namespace qp
