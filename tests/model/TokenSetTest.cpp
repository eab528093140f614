#include "model/TokenSet.hpp"

#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(TokenSet, ValidOnlyWhenExpiryLiesStrictlyAfterTheLeeway) {
    const Date t{800'000'000.0};
    struct Case {
        double expiresIn;
        bool valid;
    };
    const Case cases[] = {{61, true}, {60.5, true}, {60, false}, {0, false}, {-10, false}};
    for (const auto& c : cases) {
        const TokenSet tokens{"at", std::nullopt, t.addingSeconds(c.expiresIn), std::nullopt};
        EXPECT_EQ(tokens.isValid(t, 60), c.valid) << c.expiresIn;
    }
}

TEST(TokenSet, IdClaimsReadTheBase64UrlPayload) {
    struct Case {
        std::optional<std::string> idToken;
        Json expected;
    };
    const Case cases[] = {
        // Payload needing two "=" and using the URL-safe "_".
        {"h.eyJlbWFpbCI6InhAeS56IiwibiI6Ij8_Pj4ifQ.sig", Json{{"email", "x@y.z"}, {"n", "?\?>>"}}},
        {"h.eyJhIjoxfQ", Json{{"a", 1}}},
        // Empty pieces are dropped before the payload is picked.
        {"..h..eyJhIjoxfQ..", Json{{"a", 1}}},
        {std::nullopt, Json::object()},
        {"eyJhIjoxfQ", Json::object()},      // one piece
        {"h.WzEsMl0.s", Json::object()},     // an array
        {"h.eyJhIjox!Q.s", Json::object()},  // outside the alphabet
        {"h.eyJhIjoxfQx.s", Json::object()}, // length 1 mod 4
        {"h.bm90IGpzb24.s", Json::object()}, // "not json"
    };
    for (const auto& c : cases) {
        const TokenSet tokens{"at", std::nullopt, Date{}, c.idToken};
        EXPECT_EQ(tokens.idClaims(), c.expected) << c.idToken.value_or("<none>");
    }
}

TEST(TokenSet, JsonRoundTripLeavesOutAbsentOptionals) {
    const TokenSet full{"a", "r", Date{12.5}, "i"};
    EXPECT_EQ(full.toJson().dump(),
              R"({"accessToken":"a","refreshToken":"r","expiresAt":12.5,"idToken":"i"})");
    EXPECT_EQ(TokenSet::fromJson(full.toJson()), full);

    const TokenSet bare{"a", std::nullopt, Date{0}, std::nullopt};
    EXPECT_EQ(bare.toJson().dump(), R"({"accessToken":"a","expiresAt":0.0})");
    EXPECT_EQ(TokenSet::fromJson(bare.toJson()), bare);

    const auto nulls =
        Json::parse(R"({"accessToken":"a","refreshToken":null,"expiresAt":0,"idToken":null})");
    EXPECT_EQ(TokenSet::fromJson(nulls), bare);
}

TEST(TokenSet, MalformedJsonFailsWithoutQuotingValues) {
    const char* bad[] = {
        R"({"expiresAt":1})",
        R"({"accessToken":"secret-token"})",
        R"({"accessToken":"secret-token","expiresAt":"soon"})",
        R"({"accessToken":42,"expiresAt":1})",
        R"({"accessToken":"secret-token","expiresAt":1,"refreshToken":7})",
        R"(["secret-token"])",
    };
    for (const char* text : bad) {
        try {
            TokenSet::fromJson(Json::parse(text));
            ADD_FAILURE() << text;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace qp
