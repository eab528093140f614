#pragma once

#include <stdexcept>

namespace qp {

// A failure of the system's cryptography library itself (its random source or
// its digest), not of any data or peer. what() is the text the user reads.
class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        // The secure random source gave no bytes.
        randomSource,
        // SHA-256 could not be computed.
        digest
    };

    explicit CryptoError(Kind kind);

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace qp
