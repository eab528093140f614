/*
 * Seals and opens cache data with AES-GCM through OpenSSL's EVP interface, laying each box out as
 * nonce, then ciphertext, then tag. The public forms only size the buffers and check lengths, then
 * hand off to sealTo or openTo, which run the cipher in place. Those two pick the AES variant from
 * the key's length on every call, so the only state is the key, wiped whenever it is dropped or
 * replaced. Every failure throws CipherError or std::bad_alloc, and any partial output is wiped
 * first.
 */
#include "storage/AESGCMCipher.hpp"

#include "storage/StorageLimits.hpp"
#include "util/SecureRandom.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace qp {

namespace {

// Gives each kind a fixed text for what(). The return after the switch covers a Kind value outside
// its three named members.
const char* describe(CipherError::Kind kind) {
    switch (kind) {
    case CipherError::Kind::incorrectParameterSize:
        return "The sealed data has the wrong size.";
    case CipherError::Kind::authenticationFailure:
        return "The sealed data could not be authenticated.";
    case CipherError::Kind::encryptionFailure:
        return "Encryption failed.";
    }
    return "Encryption failed.";
}

} // namespace

CipherError::CipherError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

namespace {

using storage::kNonceLength;
using storage::kSealOverhead;
using storage::kTagLength;

// Lets unique_ptr free the OpenSSL context on every way out, thrown errors included.
struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// An unknown key length yields nullptr, which sealTo reports as encryptionFailure and openTo as
// incorrectParameterSize.
const EVP_CIPHER* cipherFor(std::size_t keyLength) {
    switch (keyLength) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

// EVP_*Update take an int length; large inputs go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// GCM is a stream mode, so each piece must come out exactly as long as it went in; anything else
// counts as failure. A 3 GiB input goes through as three pieces of 1 GiB each.
bool update(EVP_CIPHER_CTX* context, bool encrypt, std::uint8_t* out, const std::uint8_t* in,
            std::size_t length) {
    while (length > 0) {
        const int piece = static_cast<int>(std::min(length, kChunk));
        int written = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(context, out, &written, in, piece)
                               : EVP_DecryptUpdate(context, out, &written, in, piece);
        if (ok != 1 || written != piece) {
            return false;
        }
        out += piece;
        in += piece;
        length -= static_cast<std::size_t>(piece);
    }
    return true;
}

} // namespace

AESGCMCipher::AESGCMCipher(std::span<const std::uint8_t> keyData)
    : key_(keyData.begin(), keyData.end()) {}

// Wipes the key bytes before the vector frees them.
AESGCMCipher::~AESGCMCipher() {
    if (!key_.empty()) {
        OPENSSL_cleanse(key_.data(), key_.size());
    }
}

AESGCMCipher::AESGCMCipher(const AESGCMCipher& other) = default;

// Wipes the old key before it is overwritten, so the old bytes do not stay behind in reused
// storage.
AESGCMCipher& AESGCMCipher::operator=(const AESGCMCipher& other) {
    if (this != &other) {
        if (!key_.empty()) {
            OPENSSL_cleanse(key_.data(), key_.size());
        }
        key_ = other.key_;
    }
    return *this;
}

void AESGCMCipher::sealTo(std::span<const std::uint8_t> plaintext, std::uint8_t* out) const {
    const EVP_CIPHER* cipher = cipherFor(key_.size());
    Context context(EVP_CIPHER_CTX_new());
    if (cipher == nullptr || !context) {
        throw CipherError(CipherError::Kind::encryptionFailure);
    }
    // out must hold nonce, ciphertext and tag back to back: plaintext.size() plus kSealOverhead
    // bytes.
    std::uint8_t* nonce = out;
    std::uint8_t* body = nonce + kNonceLength;
    std::uint8_t* tag = body + plaintext.size();
    int finalLength = 0;
    // Every seal draws a new nonce; reusing one with the same key would break GCM.
    secureRandom::fill(std::span(nonce, kNonceLength));
    // The default GCM IV length is 12 bytes, the nonce length used here.
    if (EVP_EncryptInit_ex(context.get(), cipher, nullptr, key_.data(), nonce) != 1 ||
        !update(context.get(), true, body, plaintext.data(), plaintext.size()) ||
        EVP_EncryptFinal_ex(context.get(), tag, &finalLength) != 1 || finalLength != 0 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength),
                            tag) != 1) {
        // Wipes the whole box, so a failed seal leaves no half-written ciphertext or nonce behind.
        OPENSSL_cleanse(out, plaintext.size() + kSealOverhead);
        throw CipherError(CipherError::Kind::encryptionFailure);
    }
}

void AESGCMCipher::openTo(const std::uint8_t* nonce, const std::uint8_t* body, std::size_t length,
                          std::uint8_t* out) const {
    const EVP_CIPHER* cipher = cipherFor(key_.size());
    if (cipher == nullptr) {
        throw CipherError(CipherError::Kind::incorrectParameterSize);
    }
    // EVP_CTRL_GCM_SET_TAG takes a non-const pointer, and decrypting in place
    // overwrites nothing past the ciphertext; copy the tag all the same.
    std::uint8_t tag[kTagLength];
    // The tag is copied out first because out may be body itself.
    std::copy_n(body + length, kTagLength, tag);
    Context context(EVP_CIPHER_CTX_new());
    if (!context) {
        // No memory for it: nothing is known of the box, so this is no
        // failed authentication.
        throw std::bad_alloc();
    }
    // Only the tag's check tells of the key or the data; a step before it
    // that fails is the library's own failure, which may pass.
    if (EVP_DecryptInit_ex(context.get(), cipher, nullptr, key_.data(), nonce) != 1 ||
        !update(context.get(), false, out, body, length) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength),
                            tag) != 1) {
        // These failures come before the tag is checked, so they say nothing about the key or the
        // data.
        OPENSSL_cleanse(out, length);
        throw CipherError(CipherError::Kind::encryptionFailure);
    }
    int finalLength = 0;
    // GCM emits no bytes at the final step; this is where the tag is compared.
    if (EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1) {
        // Never hand out plaintext that failed authentication.
        OPENSSL_cleanse(out, length);
        throw CipherError(CipherError::Kind::authenticationFailure);
    }
}

std::vector<std::uint8_t> AESGCMCipher::seal(std::span<const std::uint8_t> plaintext) const {
    // For a 100-byte plaintext this allocates 128 bytes: 12 of nonce, 100 of ciphertext, 16 of
    // tag.
    std::vector<std::uint8_t> sealed(plaintext.size() + kSealOverhead);
    sealTo(plaintext, sealed.data());
    return sealed;
}

std::vector<std::uint8_t> AESGCMCipher::open(std::span<const std::uint8_t> sealed) const {
    // A 100-byte box opens to 72 bytes of plaintext; anything shorter than the overhead cannot
    // hold even an empty message.
    if (sealed.size() < kSealOverhead) {
        throw CipherError(CipherError::Kind::incorrectParameterSize);
    }
    const std::size_t length = sealed.size() - kSealOverhead;
    std::vector<std::uint8_t> plaintext(length);
    openTo(sealed.data(), sealed.data() + kNonceLength, length, plaintext.data());
    return plaintext;
}

std::span<const std::uint8_t> AESGCMCipher::sealInto(std::span<const std::uint8_t> plaintext,
                                                     std::vector<std::uint8_t>& buffer) const {
    const std::size_t size = plaintext.size() + kSealOverhead;
    // The buffer never shrinks. Bytes past size keep whatever an earlier seal left, and the
    // returned span is only valid until the buffer is next resized.
    if (buffer.size() < size) {
        buffer.resize(size);
    }
    sealTo(plaintext, buffer.data());
    return std::span<const std::uint8_t>(buffer.data(), size);
}

void AESGCMCipher::openInPlace(std::span<const std::uint8_t> nonce,
                               std::vector<std::uint8_t>& body) const {
    // body must hold at least the 16-byte tag. An empty ciphertext is allowed and opens to an
    // empty vector.
    if (nonce.size() != kNonceLength || body.size() < kTagLength) {
        throw CipherError(CipherError::Kind::incorrectParameterSize);
    }
    const std::size_t length = body.size() - kTagLength;
    openTo(nonce.data(), body.data(), length, body.data());
    // Drops the tag bytes, leaving only the plaintext.
    body.resize(length);
}

} // namespace qp
