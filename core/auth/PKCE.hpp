#pragma once

#include <cstddef>
#include <string>

namespace qp {

// The proof key (RFC 7636, method S256) and anti-forgery state of one sign-in.
class PKCE {
public:
    struct Sizes {
        static constexpr std::size_t verifierBytes = 64; // 86 characters
        static constexpr std::size_t stateBytes = 24;    // 32 characters
    };

    // A fresh verifier and state from the system's secure random source.
    PKCE();
    // The given verifier and state; the challenge is derived from the verifier.
    PKCE(std::string verifier, std::string state);

    const std::string& verifier() const { return verifier_; }
    // base64url(SHA-256(verifier)) without "=": 43 characters.
    const std::string& challenge() const { return challenge_; }
    const std::string& state() const { return state_; }

    // `bytes` secure random bytes as base64url without "=". Throws
    // CryptoError(randomSource) when the random source fails.
    static std::string randomURLSafe(std::size_t bytes);

    friend bool operator==(const PKCE&, const PKCE&) = default;

private:
    std::string verifier_;
    std::string challenge_;
    std::string state_;
};

} // namespace qp
