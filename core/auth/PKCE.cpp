#include "auth/PKCE.hpp"

#include "util/Base64.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace qp {

PKCE::PKCE() : PKCE(randomURLSafe(Sizes::verifierBytes), randomURLSafe(Sizes::stateBytes)) {}

PKCE::PKCE(std::string verifier, std::string state)
    : verifier_(std::move(verifier)), state_(std::move(state)) {
    const auto digest = sha256(verifier_);
    challenge_ =
        base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string PKCE::base64URL(std::string_view bytes) {
    std::string text = base64::encode(bytes);
    std::erase(text, '=');
    for (char& c : text) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return text;
}

std::string PKCE::randomURLSafe(std::size_t bytes) {
    std::string random(bytes, '\0');
    if (bytes > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("The system's random source failed.");
    }
    return base64URL(random);
}

std::array<std::uint8_t, 32> PKCE::sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed.");
    }
    return digest;
}

} // namespace qp
