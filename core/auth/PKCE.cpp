/*
 * Makes one sign-in's verifier and state, from secure random bytes or as given, and derives the
 * S256 challenge from the verifier once, at construction.
 */
#include "auth/PKCE.hpp"

#include "util/Base64.hpp"
#include "util/SHA256.hpp"
#include "util/SecureRandom.hpp"

namespace qp {

PKCE::PKCE() : PKCE(randomURLSafe(Sizes::verifierBytes), randomURLSafe(Sizes::stateBytes)) {}

PKCE::PKCE(std::string verifier, std::string state)
    : verifier_(std::move(verifier)), state_(std::move(state)) {
    // Hashes the member, because the parameter has already been moved from.
    const auto digest = sha256(verifier_);
    challenge_ = base64::encodeURL(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string PKCE::randomURLSafe(std::size_t bytes) {
    return base64::encodeURL(secureRandom::bytes(bytes));
}

} // namespace qp
