// What callers see when the system's random source fails: a CryptoError of
// kind randomSource with its own text, never a mail protocol error, and the
// cache absorbs it like any other failure to seal.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "auth/PKCE.hpp"
#include "model/MailError.hpp"
#include "storage/AESGCMCipher.hpp"
#include "storage/MailCache.hpp"
#include "support/TempDir.hpp"
#include "util/CryptoError.hpp"
#include "util/SecureRandom.hpp"
#include "util/UUID.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/rand.h>
#include <string>
#include <vector>

namespace qp {
namespace {

int failingBytes(unsigned char*, int) {
    return 0;
}
int alwaysReady() {
    return 1;
}

// Every RAND_bytes call fails while a test of this fixture runs. Each test
// case runs in its own process, so no other test sees the failing source.
class RandomSourceFailure : public ::testing::Test {
protected:
    void SetUp() override {
        // The cipher's key is drawn before the source fails.
        key_ = std::vector<std::uint8_t>(32, 7);
        previous_ = RAND_get_rand_method();
        ASSERT_EQ(RAND_set_rand_method(&failing_), 1);
    }
    void TearDown() override { RAND_set_rand_method(previous_); }

    std::vector<std::uint8_t> key_;

private:
    RAND_METHOD failing_{nullptr, failingBytes, nullptr, nullptr, failingBytes, alwaysReady};
    const RAND_METHOD* previous_ = nullptr;
};

void expectRandomSourceError(const std::function<void()>& call, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << " succeeded";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::randomSource) << what;
        EXPECT_STREQ(error.what(), "The system's random source failed.") << what;
    } catch (const MailError& error) {
        ADD_FAILURE() << what << " failed as a mail error: " << error.what();
    }
}

TEST_F(RandomSourceFailure, EveryCallerReportsTheRandomSource) {
    expectRandomSourceError([] { secureRandom::bytes(16); }, "secureRandom::bytes");
    expectRandomSourceError([] { UUID::random(); }, "UUID::random");
    expectRandomSourceError([] { PKCE(); }, "PKCE");
    expectRandomSourceError([] { PKCE::randomURLSafe(8); }, "PKCE::randomURLSafe");
    const AESGCMCipher cipher(key_);
    expectRandomSourceError([&] { cipher.seal(std::vector<std::uint8_t>(10, 1)); },
                            "AESGCMCipher::seal");
    // Nothing asked, nothing drawn.
    EXPECT_EQ(secureRandom::bytes(0), "");
}

TEST_F(RandomSourceFailure, TheCacheStoresNothingAndDoesNotThrow) {
    test::TempDir folder;
    MailCache cache(folder.path() / "account", std::make_shared<AESGCMCipher>(key_));
    const std::vector<std::uint8_t> data(100, 1);
    EXPECT_NO_THROW(cache.storeMessage("m1", data));
    EXPECT_NO_THROW(cache.storeSnapshot("s", data));
    EXPECT_EQ(cache.message("m1"), std::nullopt);
    EXPECT_EQ(cache.snapshot("s"), std::nullopt);
    EXPECT_EQ(cache.messageBytes(), 0u);
}

} // namespace
} // namespace qp
