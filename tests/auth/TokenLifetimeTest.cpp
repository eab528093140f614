/*
 * Feeds several expires_in values through a refresh and checks that each expiry is the time of the
 * call plus the value clamped into the range from 0 to OAuthClient::Limits::maxExpiresIn.
 */
#include "auth/OAuthClient.hpp"
#include "auth/TokenEndpoint.hpp"

#include <gtest/gtest.h>
#include <string>

namespace qp {
namespace {

TEST(TokenLifetime, ExpiresInIsClampedToASaneRange) {
    test::TokenEndpoint endpoint;
    auto config = OAuthConfig::google("a.b");
    config.tokenURL = *URL::parse(endpoint.url());
    OAuthClient client(std::move(config), endpoint.http());
    // The cases are checked against this limit, so changing it moves their expected values with
    // it.
    constexpr double year = OAuthClient::Limits::maxExpiresIn;
    struct Case {
        std::string expiresIn;
        double expected;
    };
    // A negative lifetime is an expired token (refreshed once, not on every
    // call); a huge one still ends.
    const Case cases[] = {
        {"-5", 0}, {"-1e308", 0}, {"1e308", year}, {"7200", 7200}, {"0", 0}, {"31536001", year},
    };
    for (const auto& c : cases) {
        endpoint.answer({200, R"({"access_token":"at","expires_in":)" + c.expiresIn + "}"});
        const Date before = Date::now();
        const TokenSet tokens = client.refresh("r");
        const Date after = Date::now();
        // The expiry must lie between the clamped value added to the time before the call and
        // added to the time after it.
        EXPECT_GE(tokens.expiresAt, before.addingSeconds(c.expected)) << c.expiresIn;
        EXPECT_LE(tokens.expiresAt, after.addingSeconds(c.expected)) << c.expiresIn;
    }
}

} // namespace
} // namespace qp
