/*
 * Checks AESGCMCipher's box format and failure behaviour. A box is a 12-byte nonce, then the
 * ciphertext, then a 16-byte tag, so it is 28 bytes longer than its plaintext, and open reverses
 * seal. Keys and plaintexts are drawn from OpenSSL's RAND_bytes. The hex helpers turn boxes into
 * text, both for comparisons and for the command line of a Python script that popen runs as an
 * independent implementation. The cache's in-place forms, key length errors and copying are
 * checked against plain seal and open.
 */
#include "storage/AESGCMCipher.hpp"

#include "model/MailError.hpp"
#include "support/TempDir.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <string>
#include <vector>

namespace qp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time: "0a1f" gives {0x0a, 0x1f}. A trailing odd digit is dropped, and
// a non-hex pair makes std::stoi throw.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes lower-case digits, two per byte, high nibble first, so 0xA5 becomes "a5"; the comparisons
// with oracle output rely on this form.
std::string toHex(const Bytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Skips RAND_bytes when n is zero, since an empty vector has no buffer to fill. A failed draw is
// recorded as a test failure but still returns the value-initialized zero vector.
Bytes randomBytes(std::size_t n) {
    Bytes out(n);
    if (n > 0) {
        EXPECT_EQ(RAND_bytes(out.data(), static_cast<int>(n)), 1);
    }
    return out;
}

// Runs the Python oracle and returns its one line of output (hex).
std::string oracle(const std::string& arguments) {
    // QP_PEERS_DIR must expand to a string literal for the adjacent literals to join. Stderr is
    // thrown away so only the script's hex line is read.
    const std::string command =
        "/usr/bin/python3 " QP_PEERS_DIR "/aesgcm_oracle.py " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // The marker strings can never equal hex text, so a failure to run shows up as a
        // mismatching EXPECT_EQ rather than a crash.
        return "<popen failed>";
    }
    std::string output;
    std::array<char, 4096> buffer{};
    // fgets stops at a newline or when the buffer is full, so longer output arrives over several
    // reads and is appended.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    // A non-zero exit status from the script, or from the shell when it cannot run the script,
    // becomes the failure marker.
    const int status = pclose(pipe);
    if (status != 0) {
        return "<oracle failed>";
    }
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

TEST(AESGCMCipherTest, SealsToNonceCiphertextTagAndOpensBack) {
    const AESGCMCipher cipher(randomBytes(32));
    // The sizes sit on and around 16-byte block boundaries, with an empty message and a 1 MiB
    // message at the ends.
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 1u << 20}) {
        SCOPED_TRACE(size);
        const Bytes plain = randomBytes(size);
        const Bytes sealed = cipher.seal(plain);
        // The 28 bytes of overhead are 12 of nonce in front and 16 of tag behind, so an empty
        // plaintext seals to exactly 28.
        EXPECT_EQ(sealed.size(), size + 28);
        EXPECT_EQ(cipher.open(sealed), plain);
    }
}

TEST(AESGCMCipherTest, EverySealUsesAFreshNonce) {
    const AESGCMCipher cipher(randomBytes(32));
    const Bytes plain(64, 'x');
    const Bytes a = cipher.seal(plain);
    const Bytes b = cipher.seal(plain);
    // The first 12 bytes are the nonce. Equal plaintexts under one key must still differ there,
    // and therefore in the whole box.
    EXPECT_NE(Bytes(a.begin(), a.begin() + 12), Bytes(b.begin(), b.begin() + 12));
    EXPECT_NE(a, b);
}

// Known answers (AES-256, zero key, zero nonce) from the GCM test vectors.
TEST(AESGCMCipherTest, OpensKnownAnswers) {
    const AESGCMCipher cipher(Bytes(32, 0));
    const Bytes nonce(12, 0);
    struct Case {
        std::string plain, ciphertextAndTag;
    };
    // The first case has no ciphertext, only a 16-byte tag (32 hex digits); the second case adds
    // one 16-byte block before the tag.
    const Case cases[] = {
        {"", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    };
    // Each box is built by hand as the nonce followed by the case's ciphertext and tag, the layout
    // that open expects.
    for (const auto& c : cases) {
        Bytes sealed = nonce;
        const Bytes rest = fromHex(c.ciphertextAndTag);
        sealed.insert(sealed.end(), rest.begin(), rest.end());
        // Comparing in hex keeps the expected plaintexts as written, and the empty string matches
        // an empty result.
        EXPECT_EQ(toHex(cipher.open(sealed)), c.plain);
    }
}

TEST(AESGCMCipherTest, AgreesWithAnIndependentImplementation) {
    const Bytes key = randomBytes(32);
    const AESGCMCipher cipher(key);
    // The oracle reads our box from a file in this folder rather than from its arguments.
    test::TempDir dir;
    for (std::size_t size : {0u, 33u, 5000u}) {
        SCOPED_TRACE(size);
        const Bytes plain = randomBytes(size);
        // Ours seals, the oracle opens.
        const auto file = dir.path() / ("sealed-" + std::to_string(size));
        const Bytes sealed = cipher.seal(plain);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(sealed.data()),
                   static_cast<std::streamsize>(sealed.size()));
        // The oracle is given the key in hex and the file path, and must print the plaintext in
        // hex.
        EXPECT_EQ(oracle("open " + toHex(key) + " " + file.string()), toHex(plain));
        // The oracle seals, ours opens.
        const Bytes nonce = randomBytes(12);
        const std::string theirs = oracle("seal " + toHex(key) + " " + toHex(nonce) + " " +
                                          (plain.empty() ? "''" : toHex(plain)));
        // There are two hex digits per byte: for size 33 the box is 61 bytes, so 122 characters.
        // The ASSERT stops the test before fromHex could parse a failure marker.
        ASSERT_EQ(theirs.size(), (size + 28) * 2);
        EXPECT_EQ(cipher.open(fromHex(theirs)), plain);
    }
}

TEST(AESGCMCipherTest, RejectsShortDamagedOrForeignBoxes) {
    const AESGCMCipher cipher(randomBytes(32));
    const Bytes plain = randomBytes(100);
    const Bytes sealed = cipher.seal(plain);

    // Returns the kind that open throws. If open succeeds, the lambda records a failure and
    // returns a kind only to satisfy its return type.
    auto kindOf = [&](const AESGCMCipher& c, const Bytes& box) {
        try {
            c.open(box);
        } catch (const CipherError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "opened";
        return CipherError::Kind::incorrectParameterSize;
    };
    using Kind = CipherError::Kind;
    // 27 bytes is one short of the 28-byte minimum, so the box is rejected on its length rather
    // than on authentication.
    EXPECT_EQ(kindOf(cipher, Bytes(sealed.begin(), sealed.begin() + 27)),
              Kind::incorrectParameterSize);
    EXPECT_EQ(kindOf(cipher, Bytes()), Kind::incorrectParameterSize);
    // Exactly 28 bytes is an empty message whose tag does not match.
    EXPECT_EQ(kindOf(cipher, Bytes(sealed.begin(), sealed.begin() + 28)),
              Kind::authenticationFailure);
    // The 100-byte message makes a 128-byte box. The flips land in the nonce (0, 11), on the first
    // ciphertext byte (12), in the middle (60), and on the first and last tag bytes.
    for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{60},
                           sealed.size() - 16, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes damaged = sealed;
        damaged[at] ^= 0x01;
        EXPECT_EQ(kindOf(cipher, damaged), Kind::authenticationFailure);
    }
    // The same box opened under another random key fails authentication, not the size check.
    EXPECT_EQ(kindOf(AESGCMCipher(randomBytes(32)), sealed), Kind::authenticationFailure);
}

// The cache's forms: sealing into a kept buffer and opening a box whose nonce
// was read apart give the same boxes and plaintexts as seal and open.
TEST(AESGCMCipherTest, InPlaceFormsAgreeWithSealAndOpen) {
    const AESGCMCipher cipher(randomBytes(32));
    Bytes buffer;
    // 70000 comes first, so the buffer grows once to its largest size and every later seal must
    // reuse it.
    for (std::size_t size :
         {std::size_t{70000}, std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
        SCOPED_TRACE(size);
        const Bytes plain = randomBytes(size);
        // sealInto writes into buffer and returns a range whose size is the box's own. The box is
        // copied out before the buffer is used again.
        const auto sealed = cipher.sealInto(plain, buffer);
        ASSERT_EQ(sealed.size(), size + 28);
        // The buffer is reused, never shrunk: the first size was the largest.
        EXPECT_EQ(buffer.size(), 70000u + 28);
        const Bytes box(sealed.begin(), sealed.end());
        EXPECT_EQ(cipher.open(box), plain);

        const Bytes fromSeal = cipher.seal(plain);
        // openInPlace takes the nonce separately. body holds the ciphertext and tag, and after the
        // call it holds just the plaintext, 16 bytes shorter.
        Bytes body(fromSeal.begin() + 12, fromSeal.end());
        cipher.openInPlace(std::span(fromSeal.data(), 12), body);
        EXPECT_EQ(body, plain);
    }
    const Bytes sealed = cipher.seal(randomBytes(64));
    Bytes damaged(sealed.begin() + 12, sealed.end());
    damaged[5] ^= 0x01;
    // A single flipped ciphertext byte must make openInPlace throw.
    EXPECT_THROW(cipher.openInPlace(std::span(sealed.data(), 12), damaged), CipherError);
    // What failed authentication is wiped, not left half decrypted.
    EXPECT_EQ(Bytes(damaged.begin(), damaged.begin() + 64), Bytes(64, 0));
    // 15 bytes cannot hold a 16-byte tag, and on the next line an 11-byte nonce is refused as
    // well.
    Bytes shortBody(15, 0);
    EXPECT_THROW(cipher.openInPlace(std::span(sealed.data(), 12), shortBody), CipherError);
    EXPECT_THROW(cipher.openInPlace(std::span(sealed.data(), 11), damaged), CipherError);
}

TEST(AESGCMCipherTest, AKeyOfTheWrongLengthNeverSeals) {
    // A 31-byte key is one byte short of AES-256's 32. The error appears when sealing, not when
    // the cipher is constructed.
    const AESGCMCipher cipher(randomBytes(31));
    try {
        cipher.seal(Bytes(10, 1));
        FAIL() << "sealed";
    } catch (const CipherError& error) {
        // A cipher failure, not a mail protocol error.
        EXPECT_EQ(error.kind(), CipherError::Kind::encryptionFailure);
        EXPECT_STREQ(error.what(), "Encryption failed.");
    }
    // Opening with the bad key also throws, here on a box long enough to pass the length check.
    EXPECT_THROW(cipher.open(Bytes(40, 1)), CipherError);
}

TEST(AESGCMCipherTest, CopiesKeepTheKey) {
    const AESGCMCipher cipher(randomBytes(32));
    // Both copy construction and assignment over a cipher that had another key must carry the
    // original key.
    const AESGCMCipher copy = cipher;
    AESGCMCipher assigned(randomBytes(32));
    assigned = cipher;
    const Bytes sealed = cipher.seal(Bytes(5, 7));
    EXPECT_EQ(copy.open(sealed), Bytes(5, 7));
    EXPECT_EQ(assigned.open(sealed), Bytes(5, 7));
}

} // namespace
} // namespace qp
