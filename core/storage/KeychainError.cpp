#include "storage/KeychainError.hpp"

namespace qp {

namespace {

// The keyring's message for the statuses this store produces itself; these read
// better than the raw D-Bus errors behind them.
const char* knownMessage(std::int32_t status) {
    switch (status) {
    case KeychainError::notAvailable:
        return "The system keyring is not available. Make sure a Secret Service "
               "(such as GNOME Keyring or KWallet) is running.";
    case KeychainError::locked:
        return "The system keyring is locked.";
    case KeychainError::itemNotFound:
        return "The item could not be found in the system keyring.";
    default:
        return nullptr;
    }
}

std::string describe(std::int32_t status, const std::string& systemMessage) {
    if (const char* known = knownMessage(status)) {
        return known;
    }
    if (!systemMessage.empty()) {
        return systemMessage;
    }
    return "System keyring error " + std::to_string(status);
}

} // namespace

KeychainError::KeychainError(std::int32_t status, std::string systemMessage)
    : std::runtime_error(describe(status, systemMessage)), status_(status),
      description_(describe(status, systemMessage)) {}

} // namespace qp
