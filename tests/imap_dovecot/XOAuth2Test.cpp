/*
 * Checks OAuth sign-in against a real Dovecot that validates bearer tokens by asking a loopback
 * introspection HTTP server, while a scripted token endpoint hands out replacement tokens. Each
 * test seeds the secret store with a stale access token through tokens(). It then connects either
 * directly or through an IMAPProvider. The introspection log and the endpoint's received requests
 * together show how many tokens were tried and how many refreshes were asked for.
 */
#include "auth/TokenEndpoint.hpp"
#include "auth/TokenManager.hpp"
#include "imap_dovecot/DovecotFixture.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "storage/InMemorySecretStore.hpp"

#include <httplib.h>
#include <mutex>
#include <thread>

namespace qp {
namespace {

using test::DovecotServer;

// The token introspection endpoint Dovecot asks (RFC 7662 style), on plain
// loopback HTTP: "good-token" is active for the test user, anything else not.
class Introspection {
public:
    Introspection() {
        server_.Post(
            "/introspect", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string token = request.get_param_value("token");
                {
                    // The handler runs on the listener thread while the test calls seen() from its
                    // own, so every access to seen_ takes lock_.
                    std::lock_guard guard(lock_);
                    seen_.push_back(token);
                }
                if (token == "good-token") {
                    response.set_content(R"({"active":"true","username":"alice@example.test"})",
                                         "application/json");
                } else {
                    response.set_content(R"({"active":"false"})", "application/json");
                }
            });
        // One request per connection: nothing lingers when the test ends.
        server_.set_keep_alive_max_count(1);
        // Lets the system pick a free loopback port. url() is built from it, so binding has to
        // finish here in the constructor, before options() hands the URL to Dovecot.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: early connections wait in the backlog.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Introspection() {
        // stop() makes listen_after_bind return, which lets join finish; joining first would wait
        // forever.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/introspect"; }
    // Returns a copy taken under the lock, so callers can compare it freely.
    std::vector<std::string> seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> seen_;
};

class DovecotXOAuth2Test : public test::DovecotTest {
protected:
    // Members are built before SetUp runs, so this server is already listening when
    // DovecotTest::SetUp reads options() and starts Dovecot with its URL.
    Introspection introspection;
    test::TokenEndpoint tokenEndpoint;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    UUID account = UUID::random();

    DovecotServer::Options options() const override {
        DovecotServer::Options o;
        o.oauthIntrospectionURL = introspection.url();
        return o;
    }
    // Writes a credential whose access token is `stored` and expires in an hour, so the token
    // comes back unchanged until the server refuses it. The client config keeps its other values
    // but sends refreshes to the scripted endpoint.
    std::shared_ptr<TokenManager> tokens(const std::string& stored) {
        store->write(
            Credential::oauth(TokenSet{stored, "refresh", Date::now().addingSeconds(3600), {}}),
            account);
        auto config = OAuthConfig::microsoft("cid", "x.y");
        config.tokenURL = *URL::parse(tokenEndpoint.url());
        return std::make_shared<TokenManager>(account, OAuthClient(config, tokenEndpoint.http()),
                                              store);
    }
};

TEST_F(DovecotXOAuth2Test, RejectedTokenIsRefreshedOnceAndThenAccepted) {
    tokenEndpoint.answer({200, R"({"access_token":"good-token","expires_in":3600})"});
    auto client = IMAPClient::connect(settings(), MailAuth::oauth(tokens("stale-token")), factory);
    EXPECT_TRUE(client->isUsable());
    client->select("INBOX");
    // Trace: stale-token is reported inactive, one refresh returns good-token, and good-token is
    // accepted. The later select adds no further introspection.
    EXPECT_EQ(introspection.seen(), (std::vector<std::string>{"stale-token", "good-token"}));
    EXPECT_EQ(tokenEndpoint.received().size(), 1u);
}

TEST_F(DovecotXOAuth2Test, TokenRejectedTwiceIsSignInAgain) {
    tokenEndpoint.answer({200, R"({"access_token":"still-bad","expires_in":3600})"});
    try {
        IMAPClient::connect(settings(), MailAuth::oauth(tokens("stale-token")), factory);
        ADD_FAILURE() << "signed in";
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
    }
    // Two tokens were asked about: stale-token, then the refreshed still-bad. There was no second
    // refresh after still-bad was refused.
    EXPECT_EQ(introspection.seen().size(), 2u);
}

TEST_F(DovecotXOAuth2Test, AProviderRefreshesARejectedTokenOnceAndThenStopsSigningIn) {
    tokenEndpoint.answer({200, R"({"access_token":"still-bad","expires_in":3600})"});
    IMAPProvider provider(
        Account(account, ProviderKind::microsoft, server->user(), std::nullopt, settings()),
        MailAuth::oauth(tokens("stale-token")), nullptr, factory);
    const auto refused = [&] {
        try {
            provider.inboxUnreadCount();
            ADD_FAILURE() << "signed in";
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
        }
    };
    // The rejected token is refreshed once and the new one tried on the same
    // sign-in; then nothing more is asked of either server.
    refused();
    EXPECT_EQ(introspection.seen(), (std::vector<std::string>{"stale-token", "still-bad"}));
    EXPECT_EQ(tokenEndpoint.received().size(), 1u);
    // Second attempt: the earlier refusal is remembered, so the counts stay at two introspections
    // and one refresh.
    refused();
    EXPECT_EQ(introspection.seen().size(), 2u);
    EXPECT_EQ(tokenEndpoint.received().size(), 1u);
}

} // namespace
} // namespace qp
