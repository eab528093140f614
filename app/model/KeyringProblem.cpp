/*
 * Turns a keyring failure into a KeyringProblem. The error's status picks the kind, and a phrase
 * naming the unreadable secret and the account's address goes into a message that says what to do.
 */
#include "app/model/KeyringProblem.hpp"

namespace qp {

namespace {

std::string secretText(KeyringProblem::Secret secret, std::string_view address) {
    switch (secret) {
    case KeyringProblem::Secret::password:
        return "the password for " + std::string(address);
    case KeyringProblem::Secret::signIn:
        return "the sign-in for " + std::string(address);
    case KeyringProblem::Secret::cacheKey:
        return "the key to the stored mail of " + std::string(address);
    }
    // Reached only for a Secret value outside the three named ones; the bare address still names
    // the account.
    return std::string(address);
}

} // namespace

KeyringProblem keyringProblem(const KeychainError& error, KeyringProblem::Secret secret,
                              std::string_view address) {
    KeyringProblem problem;
    problem.secret = secret;
    const std::string what = secretText(secret, address);
    // Locked and notAvailable each get their own kind and advice. Any other status falls to
    // failed, whose text appends the error's own description in parentheses.
    switch (error.status()) {
    case KeychainError::locked:
        problem.kind = KeyringProblem::Kind::locked;
        problem.text = "The keyring is locked, so Quillpost can't read " + what +
                       ". Unlock the keyring to get this account's mail; nothing stored is lost.";
        break;
    case KeychainError::notAvailable:
        problem.kind = KeyringProblem::Kind::unavailable;
        problem.text = "No keyring service is running, so Quillpost can't read " + what +
                       ". Start the desktop's keyring (such as GNOME Keyring or KWallet) and try "
                       "again; nothing stored is lost.";
        break;
    default:
        problem.kind = KeyringProblem::Kind::failed;
        problem.text = "The keyring couldn't be read, so Quillpost can't read " + what + " (" +
                       error.errorDescription() + ").";
        break;
    }
    return problem;
}

} // namespace qp
