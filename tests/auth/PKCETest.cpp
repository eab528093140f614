/*
 * Checks PKCE: the S256 challenge for a known verifier and challenge pair, the lengths and
 * URL-safe alphabet of freshly generated values, and the output length of randomURLSafe.
 */
#include "auth/PKCE.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace qp {
namespace {

// Accepts letters, digits, '-' and '_' only, the base64url alphabet without '=' padding; empty
// text passes.
bool isURLSafe(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '_';
    });
}

TEST(PKCE, ChallengeOfTheRFC7636Example) {
    const PKCE pkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "s");
    EXPECT_EQ(pkce.challenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(pkce.verifier(), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce.state(), "s");
    // The challenge depends on the verifier alone, so a different state leaves it unchanged.
    EXPECT_EQ(PKCE("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "other").challenge(),
              pkce.challenge());
}

TEST(PKCE, FreshValuesHaveTheirLengthsAndDiffer) {
    const PKCE a;
    const PKCE b;
    EXPECT_EQ(a.verifier().size(), 86u);
    // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest.
    EXPECT_EQ(a.challenge().size(), 43u);
    EXPECT_EQ(a.state().size(), 32u);
    for (const auto* text : {&a.verifier(), &a.challenge(), &a.state()}) {
        EXPECT_TRUE(isURLSafe(*text)) << *text;
    }
    EXPECT_NE(a.verifier(), b.verifier());
    EXPECT_NE(a.state(), b.state());
    EXPECT_EQ(PKCE(a.verifier(), a.state()), a);
}

TEST(PKCE, RandomTextAndDigest) {
    EXPECT_EQ(PKCE::randomURLSafe(0), "");
    // The sizes follow unpadded base64url of n bytes, ceil(4n/3): 1 gives 2, 24 gives 32, and 0
    // gives empty text.
    EXPECT_EQ(PKCE::randomURLSafe(1).size(), 2u);
    EXPECT_EQ(PKCE::randomURLSafe(24).size(), 32u);
}

} // namespace
} // namespace qp
