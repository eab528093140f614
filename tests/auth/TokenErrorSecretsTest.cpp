// A token endpoint that echoes what it was sent must not get the client
// secret, the code, the PKCE verifier or the refresh token into the error the
// user reads.
#include "auth/OAuthClient.hpp"
#include "model/MailError.hpp"
#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::HTTPSTestServer;
using test::TestCertificates;

// Most of these hold '/' or '+', so their percent-encoded and decoded forms differ and the test
// can tell whether either form leaks.
constexpr std::string_view clientSecret = "GOCSPX-client/secret+42";
constexpr std::string_view refreshToken = "1//0refresh-token/secret";
constexpr std::string_view code = "4/0AX4XfWcode-secret";
constexpr std::string_view verifier = "Zk3vSecretVerifier-0123456789-0123456789-0123456789";

class TokenErrorSecretsTest : public ::testing::Test {
protected:
    TestCertificates certificates;
    HTTPSTestServer server{certificates.server()};
    SecureHTTP http{certificates.caCertificate().string()};
    // The error name the /token handler answers with.
    std::string error = "invalid_request";

    void SetUp() override {
        // Echoes the form as sent (percent-encoded) and as read (decoded).
        server.routes().Post(
            "/token", [this](const httplib::Request& request, httplib::Response& response) {
                // request.params holds the decoded form while request.body holds the encoded one,
                // so the description echoes every secret in both forms.
                std::string decoded;
                for (const auto& [name, value] : request.params) {
                    decoded += name + "=" + value + " ";
                }
                // A 400 with a string error_description, which the token-error mapping passes on
                // as the user's message, is exactly the path where secrets could leak.
                Json answer = {
                    {"error", error},
                    {"error_description", "Could not read " + request.body + " | " + decoded}};
                response.status = 400;
                response.set_content(answer.dump(), "application/json");
            });
        server.start();
    }

    OAuthClient client() {
        auto config = OAuthConfig::google("client-id.example");
        config.tokenURL = *URL::parse(server.url("/token"));
        config.clientSecret = std::string(clientSecret);
        return OAuthClient(std::move(config), http);
    }

    // Returns the message of the authFailed error the call throws. A call that throws nothing is
    // recorded as a failure, and any other exception escapes and fails the test.
    static std::string messageOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const MailError& failure) {
            EXPECT_EQ(failure.kind(), MailError::Kind::authFailed);
            return failure.what();
        }
        ADD_FAILURE() << "no MailError";
        return {};
    }
};

TEST_F(TokenErrorSecretsTest, EchoedFormLosesItsSecrets) {
    const PKCE pkce{std::string(verifier), "state-1"};
    const std::string messages[] = {
        messageOf([&] { client().refresh(std::string(refreshToken)); }),
        messageOf([&] { client().exchange(std::string(code), pkce); }),
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message);
        // The endpoint's description is kept after the "Sign-in failed: " prefix, so only the
        // secret values in it are removed.
        EXPECT_TRUE(message.starts_with("Sign-in failed: Could not read ")) << message;
        for (std::string_view secret : {clientSecret, refreshToken, code, verifier}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << secret;
            // Nor a recognisable piece of the encoded form.
            EXPECT_EQ(message.find(std::string(secret.substr(0, 8))), std::string::npos) << secret;
        }
        // Removed values are marked with the ellipsis character U+2026.
        EXPECT_NE(message.find("\u2026"), std::string::npos);
        // What is no secret stays readable.
        EXPECT_NE(message.find("client_id=client-id.example"), std::string::npos);
    }
    // Each grant type stays readable, so the two messages still show which call failed.
    EXPECT_NE(messages[0].find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(messages[1].find("grant_type=authorization_code"), std::string::npos);
}

TEST_F(TokenErrorSecretsTest, ErrorWithoutSecretsIsUnchanged) {
    // Not used by /plain, which answers with a fixed body of its own.
    error = "invalid_client";
    // A second route whose description holds no secrets; it comes through unchanged apart from the
    // prefix.
    server.routes().Post("/plain", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_content(
            R"({"error":"invalid_client","error_description":"The OAuth client was not found."})",
            "application/json");
    });
    auto config = OAuthConfig::google("client-id.example");
    config.tokenURL = *URL::parse(server.url("/plain"));
    config.clientSecret = std::string(clientSecret);
    const OAuthClient plain(std::move(config), http);
    EXPECT_EQ(messageOf([&] { plain.refresh(std::string(refreshToken)); }),
              "Sign-in failed: The OAuth client was not found.");
}

} // namespace
} // namespace qp
