#include "app/model/SignInFlows.hpp"
#include "app/platform/LoopbackBrowserAuthenticator.hpp"
#include "app_signin/AwaitTask.hpp"
#include "app_signin/FakeBrowser.hpp"
#include "app_signin/LoopbackEnvironment.hpp"
#include "model/MailError.hpp"
#include "support/FakeGmailServer.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace qp::test {
namespace {

// The Google flow with the real Gmail profile request: the fake Gmail
// interface and the fake token endpoint, each over TLS with its own test CA.
class GmailProfileTest : public ::testing::Test {
protected:
    SignInEnvironment environment() {
        auto env = loopbackEnvironment(oauth, BuildSettings{"", "google-client", "", ""});
        env.gmailAPIBase = gmail.apiBase();
        // One trust file holding both test CAs.
        const auto both = folder.path() / "cas.pem";
        std::ofstream out(both);
        for (const std::string& file : {oauth.caFile(), gmail.caFile()}) {
            std::ifstream in(file);
            out << in.rdbuf() << "\n";
        }
        env.caFile = both.string();
        return env;
    }

    SignInResult signIn() {
        LoopbackBrowserAuthenticator::Options options;
        options.opener = browser.opener();
        options.showDialog = false;
        return awaitTask(signInWithGoogle(UUID::random(), std::nullopt,
                                          std::make_shared<LoopbackBrowserAuthenticator>(options),
                                          environment()));
    }

    TempDir folder;
    FakeOAuthServer oauth;
    FakeGmailServer gmail;
    FakeBrowser browser;
};

TEST_F(GmailProfileTest, TheAddressIsTheProfilesAsItStands) {
    gmail.setEmail("Carol.Smith@Gmail.test");
    oauth.answerTokens({200, FakeOAuthServer::tokenBody(gmail.currentToken(), "refresh-1")});
    const SignInResult result = signIn();
    EXPECT_EQ(result.account.email, "Carol.Smith@Gmail.test");
    const auto asked = gmail.requests("profile");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().authorization, "Bearer " + gmail.currentToken());
}

TEST_F(GmailProfileTest, AProfileThatRefusesTheTokensNeedsANewSignIn) {
    oauth.answerTokens({200, FakeOAuthServer::tokenBody("not-gmails-token", "refresh-1")});
    try {
        signIn();
        ADD_FAILURE() << "no error";
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
    }
    // The exchange, then the one forced refresh the refused token earns.
    EXPECT_EQ(oauth.tokenRequests().size(), 2u);
}

} // namespace
} // namespace qp::test
