/*
 * Computes a SHA-256 digest in one OpenSSL EVP call and turns a failed call, or a length other
 * than 32 bytes, into a CryptoError.
 */
#include "util/SHA256.hpp"

#include "util/CryptoError.hpp"

#include <openssl/evp.h>

namespace qp {

SHA256Digest sha256(std::string_view bytes) {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        throw CryptoError(CryptoError::Kind::digest);
    }
    return digest;
}

} // namespace qp
