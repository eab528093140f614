#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

    // `bytes` secure random bytes as base64url without "=".
    static std::string randomURLSafe(std::size_t bytes);
    static std::array<std::uint8_t, 32> sha256(std::string_view bytes);
    // Standard base64 with "+" as "-", "/" as "_" and no "=".
    static std::string base64URL(std::string_view bytes);

    friend bool operator==(const PKCE&, const PKCE&) = default;

private:
    std::string verifier_;
    std::string challenge_;
    std::string state_;
};

} // namespace qp
