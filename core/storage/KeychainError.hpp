#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qp {

// A failed call to the system keyring. The status codes keep the numbering the
// rest of the system already knows for keychain failures, so that callers can
// tell a locked keyring from a missing one; what() is the text the user reads.
class KeychainError : public std::runtime_error {
public:
    // The keyring answered but gave no data for an item it found.
    static constexpr std::int32_t noData = 0;
    // No Secret Service on the session bus, or no session bus at all.
    static constexpr std::int32_t notAvailable = -25291;
    // The item lives in a locked collection that could not be unlocked (no
    // prompt could be shown, or the user dismissed it).
    static constexpr std::int32_t locked = -25308;
    // The item is not there. The store reports this as "none", never as an error;
    // it is listed so the code has a name.
    static constexpr std::int32_t itemNotFound = -25300;
    // Any other failure of the keyring; the keyring's own message is kept.
    static constexpr std::int32_t failed = -26276;

    explicit KeychainError(std::int32_t status, std::string systemMessage = {});

    std::int32_t status() const { return status_; }
    const std::string& errorDescription() const { return description_; }

    friend bool operator==(const KeychainError& a, const KeychainError& b) {
        return a.status_ == b.status_;
    }

private:
    std::int32_t status_;
    std::string description_;
};

} // namespace qp
