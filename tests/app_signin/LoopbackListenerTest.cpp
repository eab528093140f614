/*
 * Tests the loopback redirect listener behind LoopbackBrowserAuthenticator. start() binds a
 * listener for a host and path, and the session's redirectURI() names the chosen port. wait(page,
 * state) hands the page to FakeBrowser's opener, whose thread then sends the planned requests. The
 * wait ends with the first request that carries the exact path, state and method; any other
 * request gets a 400 and the wait goes on. Further tests cover loopback-only binding, dropping
 * silent connections, and ending as cancelled after a time-out, on the dialog's Cancel, or when
 * the browser refuses to open.
 */
#include "app/platform/LoopbackBrowserAuthenticator.hpp"
#include "app/platform/LoopbackRedirectSession.hpp"
#include "app_signin/AwaitTask.hpp"
#include "app_signin/FakeBrowser.hpp"
#include "model/MailError.hpp"
#include "support/EventLoopWait.hpp"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qp::test {
namespace {

using Request = FakeBrowser::Request;

class LoopbackListenerTest : public ::testing::Test {
protected:
    // The request time-out is short (300 ms) and the request limit small (4096 bytes), so the
    // silent and oversized cases end quickly. The dialog is off unless a test asks for it.
    LoopbackBrowserAuthenticator
    authenticator(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  bool dialog = false) {
        LoopbackBrowserAuthenticator::Options options;
        options.opener = browser.opener();
        options.timeout = timeout;
        options.requestTimeout = std::chrono::milliseconds(300);
        options.maxRequestBytes = 4096;
        options.showDialog = dialog;
        return LoopbackBrowserAuthenticator(options);
    }

    // The authorization URL a flow would open for this session and state.
    static URL pageFor(const WebAuthenticator::Session& session, const std::string& state) {
        // Only the query matters here, because FakeBrowser reads redirect_uri and state from it
        // and never contacts this host or port.
        return URL::parse("https://127.0.0.1:1/authorize")
            ->withQueryItems({{"redirect_uri", session.redirectURI()}, {"state", state}});
    }

    // The wait's outcome: the redirect URL, or the error's text.
    static std::string outcome(WebAuthenticator::Session& session, const URL& page,
                               const std::string& state) {
        // Turning a MailError into "error: " plus its text lets a single string comparison cover
        // both successes and failures.
        try {
            return awaitTask(session.wait(page, state));
        } catch (const MailError& error) {
            return "error: " + std::string(error.what());
        }
    }

    FakeBrowser browser;
};

TEST_F(LoopbackListenerTest, TakesOnlyTheExactPathWithTheState) {
    auto signIn = authenticator();
    auto session = signIn.start({"127.0.0.1", "/oauthredirect"});
    // The state mixes digits, letters, an underscore and a hyphen, and it must match character for
    // character.
    const std::string state = "st4te-Xy_z";
    // The percent-encoded code is expected back unchanged in the returned URL.
    const std::string good = "/oauthredirect?code=c%2F1&state=" + state;
    // Anything else gets an error page and the wait goes on.
    browser.requests = [&](const FakeBrowser::Visit&) {
        // The nine requests go out in order on one browser thread, so the good one is answered
        // last. They are a wrong state, a missing state, an empty state, a trailing slash, a
        // different case, another path, POST, and a query padded past the 4096-byte limit.
        return std::vector<Request>{
            {"/oauthredirect?code=c&state=other"},
            {"/oauthredirect?code=c"},
            {"/oauthredirect?code=c&state="},
            {"/oauthredirect/?code=c&state=" + state},
            {"/OAUTHREDIRECT?code=c&state=" + state},
            {"/favicon.ico"},
            {"/oauthredirect?code=c&state=" + state, "POST"},
            {"/oauthredirect?code=c&state=" + state + "&pad=" + std::string(5000, 'x')},
            {good},
        };
    };
    const std::string redirect = session->redirectURI();
    EXPECT_EQ(outcome(*session, pageFor(*session, state), state),
              redirect + "?code=c%2F1&state=" + state);
    // Joining the browser thread ensures that all nine replies have been recorded before they are
    // read.
    browser.join();

    const auto replies = browser.replies();
    // There is exactly one reply per request, which shows the listener kept answering after each
    // rejection.
    ASSERT_EQ(replies.size(), 9u);
    // The loop stops before the last reply, which is the accepted one.
    for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
        // The oversized one may be cut off before its answer arrives.
        EXPECT_TRUE(replies[i].status == 400 || (i == 7 && replies[i].status == 0))
            << "request " << i << ": " << replies[i].status;
    }
    EXPECT_EQ(replies.back().status, 200);
    // The success page must not be cached.
    EXPECT_EQ(replies.back().cacheControl, "no-store");
    EXPECT_NE(replies.back().body.find("signed in"), std::string::npos);
}

TEST_F(LoopbackListenerTest, RedirectURIsNameTheListeningPort) {
    auto signIn = authenticator();
    auto google = signIn.start({"127.0.0.1", "/oauthredirect"});
    // The two sessions live side by side and must each get their own port.
    auto microsoft = signIn.start({"localhost", "/auth"});
    const auto googleURI = URL::parse(google->redirectURI());
    const auto microsoftURI = URL::parse(microsoft->redirectURI());
    ASSERT_TRUE(googleURI && microsoftURI);
    EXPECT_EQ(googleURI->absoluteString(),
              "http://127.0.0.1:" + std::to_string(*googleURI->port()) + "/oauthredirect");
    EXPECT_EQ(microsoftURI->absoluteString(),
              "http://localhost:" + std::to_string(*microsoftURI->port()) + "/auth");
    // Different ports let two flows wait at the same time without catching each other's redirects.
    EXPECT_NE(googleURI->port(), microsoftURI->port());

    // Microsoft's "localhost" is answered over IPv6 too when the port is free there.
    browser.requests = [](const FakeBrowser::Visit& visit) {
        return std::vector<Request>{{visit.redirectTarget("code=c&state=s6"), "GET", "::1"}};
    };
    // The request went to ::1 and was still accepted as this session's redirect.
    EXPECT_EQ(outcome(*microsoft, pageFor(*microsoft, "s6"), "s6"),
              microsoft->redirectURI() + "?code=c&state=s6");
}

// Bound to 127.0.0.1 itself, not to every address: 127.0.0.2 (still loopback)
// finds nothing there.
TEST_F(LoopbackListenerTest, ListensOnLoopbackOnly) {
    auto signIn = authenticator();
    auto session = signIn.start({"127.0.0.1", "/oauthredirect"});
    const int port = *URL::parse(session->redirectURI())->port();
    // A blocking connect succeeds only if something is listening at that address and port.
    auto connects = [port](const char* address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address, &peer.sin_addr);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
        ::close(fd);
        return ok;
    };
    EXPECT_TRUE(connects("127.0.0.1"));
    EXPECT_FALSE(connects("127.0.0.2"));
}

TEST_F(LoopbackListenerTest, ASilentConnectionIsDroppedAndTheWaitGoesOn) {
    auto signIn = authenticator();
    auto session = signIn.start({"127.0.0.1", "/oauthredirect"});
    const int port = *URL::parse(session->redirectURI())->port();
    // Connected, saying nothing: it holds no one up.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    // The socket connects and then sends nothing.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    // The listener closes it after its request time-out: reading sees the end.
    EXPECT_TRUE(waitUntil(
        [&] {
            char byte = 0;
            // With MSG_DONTWAIT, recv returns 0 only once the peer has closed the connection.
            // While the connection is still open it returns -1 instead, so the poll continues.
            return ::recv(silent, &byte, 1, MSG_DONTWAIT) == 0;
        },
        10000));
    // After dropping the silent connection, the session still takes the browser's default redirect
    // with code-1.
    EXPECT_EQ(outcome(*session, pageFor(*session, "s"), "s"),
              session->redirectURI() + "?code=code-1&state=s");
    ::close(silent);
}

TEST_F(LoopbackListenerTest, EndsAsCancelled) {
    const std::string cancelled = "error: " + std::string(MailError::cancelled().what());
    {
        SCOPED_TRACE("time-out");
        // The browser sends nothing, so only the 200 ms time-out can end the wait.
        browser.requests = [](const FakeBrowser::Visit&) {
            return std::vector<Request>{};
        };
        auto signIn = authenticator(std::chrono::milliseconds(200));
        auto session = signIn.start({"127.0.0.1", "/oauthredirect"});
        EXPECT_EQ(outcome(*session, pageFor(*session, "s"), "s"), cancelled);
    }
    {
        SCOPED_TRACE("the dialog's Cancel");
        auto signIn = authenticator(std::chrono::seconds(20), true);
        auto session = signIn.start({"127.0.0.1", "/oauthredirect"});
        auto* loopback = dynamic_cast<LoopbackRedirectSession*>(session.get());
        ASSERT_NE(loopback, nullptr);
        QDialog* shown = nullptr;
        // A zero-delay timer fires once awaitTask starts turning the event loop, which is when the
        // dialog is up, and clicks its Cancel button.
        QTimer::singleShot(0, [&] {
            shown = loopback->dialog();
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isVisible());
            auto* buttons = shown->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        EXPECT_EQ(outcome(*session, pageFor(*session, "s"), "s"), cancelled);
        EXPECT_NE(shown, nullptr);
        // After the wait ends, the session no longer holds a dialog.
        EXPECT_EQ(loopback->dialog(), nullptr);
    }
}

TEST_F(LoopbackListenerTest, ARefusedBrowserIsAnError) {
    // When opens is false, the opener returns false before recording a visit, so the wait fails at
    // once with the error below.
    browser.opens = false;
    auto signIn = authenticator();
    auto session = signIn.start({"127.0.0.1", "/oauthredirect"});
    EXPECT_EQ(outcome(*session, pageFor(*session, "s"), "s"),
              "error: Sign-in failed: Could not open the sign-in window.");
    EXPECT_TRUE(browser.visits().empty());
}

} // namespace
} // namespace qp::test
