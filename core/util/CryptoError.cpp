/*
 * Builds a CryptoError whose what() text is chosen by its kind, and keeps the kind for callers
 * that branch on it.
 */
#include "util/CryptoError.hpp"

namespace qp {

namespace {

const char* describe(CryptoError::Kind kind) {
    switch (kind) {
    case CryptoError::Kind::randomSource:
        return "The system's random source failed.";
    case CryptoError::Kind::digest:
        return "SHA-256 failed.";
    }
    // Reached only by a Kind value outside both enumerators, such as one cast from an integer.
    return "The system's cryptography library failed.";
}

} // namespace

CryptoError::CryptoError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

} // namespace qp
