/*
 * Checks how AuthorizedAPI builds request URLs and how request reacts to the server's answers. A
 * 401 gets one token refresh and one resend. Rate-limit answers get up to three waits, which the
 * fixture's sleeper records. Other failures become a MailError at once. It also checks how
 * gmailpath::segment percent-encodes ids. Each test scripts faults with server.fail, then reads
 * back the server's request log and the recorded sleeps.
 */
#include "gmail/AuthorizedAPI.hpp"

#include "gmail/GmailFixture.hpp"
#include "gmail/GmailPath.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

// Returns the kind of the MailError the call throws. If nothing is thrown the test is marked
// failed and cancelled is returned so the caller still has a value to compare. Exceptions of other
// types pass through to gtest.
MailError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const MailError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no MailError";
    return MailError::Kind::cancelled;
}

// Returns what() of any std::exception the call throws, or an empty string when it returns
// normally. A test expecting a message therefore also fails when no error happens.
std::string errorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Letters, digits and "-_~=" pass through. '/', space, '.', '?', '#', '%', '@', '+' and non-ASCII
// bytes are percent-encoded, so "é" becomes its two UTF-8 bytes %C3%A9. Because '%' is itself
// encoded (a%2Fb becomes a%252Fb), an already-encoded id can never turn into a slash.
TEST(GmailPathTest, IdsBecomeOneSegmentOfSafeCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"18c2f0a9b1d3e4f5", "18c2f0a9b1d3e4f5"},
        {"Label_12", "Label_12"},
        {"r-123~x=", "r-123~x="},
        {"a/b", "a%2Fb"},
        {"a b", "a%20b"},
        {"a.b", "a%2Eb"},
        {"...", "%2E%2E%2E"},
        {"a?x=1#f", "a%3Fx=1%23f"},
        {"a%2Fb", "a%252Fb"},
        {"é", "%C3%A9"},
        {"@evil.example", "%40evil%2Eexample"},
        {"a+b", "a%2Bb"},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(gmailpath::segment(id), expected) << id;
    }
    // Empty, "." and ".." are refused with a protocol error rather than encoded, even though "..."
    // is accepted as %2E%2E%2E.
    for (const std::string refused : {"", ".", ".."}) {
        EXPECT_EQ(errorText([&] { gmailpath::segment(refused); }),
                  "Mail protocol error: Bad request path")
            << refused;
    }
}

class AuthorizedAPITest : public test::GmailFixture {};

// A relative path is appended to the base plus /gmail/v1/users/me. Query items keep their order
// and repeats, and values are percent-encoded, so "a+b c" becomes a%2Bb%20c. An absolute URL on
// the base's origin is used as it stands, and the Call's query items are not added to it.
TEST_F(AuthorizedAPITest, BuildsURLsBelowTheBase) {
    const auto api = this->api();
    const std::string base = server.apiBase().absoluteString() + "/gmail/v1/users/me";
    struct Case {
        AuthorizedAPI::Call call;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {AuthorizedAPI::Call("labels/INBOX", "GET", {{"fields", "messagesUnread"}}),
         base + "/labels/INBOX?fields=messagesUnread"},
        {AuthorizedAPI::Call("messages", "GET", {{"q", "a+b c"}}), base + "/messages?q=a%2Bb%20c"},
        {AuthorizedAPI::Call("profile"), base + "/profile"},
        {AuthorizedAPI::Call(
             "messages", "GET",
             {{"labelIds", "INBOX"}, {"labelIds", "UNREAD"}, {"maxResults", "500"}}),
         base + "/messages?labelIds=INBOX&labelIds=UNREAD&maxResults=500"},
        {AuthorizedAPI::Call(server.apiBase().absoluteString() +
                                 "/upload/gmail/v1/users/me/messages/send?uploadType=multipart",
                             "POST", {{"ignored", "1"}}),
         server.apiBase().absoluteString() +
             "/upload/gmail/v1/users/me/messages/send?uploadType=multipart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api.url(c.call).absoluteString(), c.expected) << c.call.path;
    }
}

TEST_F(AuthorizedAPITest, AbsoluteURLsMustShareTheBaseOrigin) {
    const auto api = this->api();
    // Each refused URL differs from the base only in host text, port, user info or form.
    // value_or(0) covers a base with no explicit port.
    const std::string port = std::to_string(server.apiBase().port().value_or(0));
    const std::string otherPort = std::to_string(server.apiBase().port().value_or(0) + 1);
    const std::vector<std::string> refused = {
        "https://localhost:" + port + "/upload/x",       // another host text
        "https://127.0.0.1:" + otherPort + "/upload/x",  // another port
        "https://127.0.0.1/upload/x",                    // default port
        "https://user@127.0.0.1:" + port + "/upload/x",  // user info
        "https://evil.example@127.0.0.1:" + port + "/x", // user info naming a host
        "https://[::1]:" + port + "/upload/x",
        "https://",
    };
    for (const auto& url : refused) {
        EXPECT_EQ(errorText([&] { api.request(AuthorizedAPI::Call(url, "POST")); }),
                  "Mail protocol error: Unexpected host")
            << url;
    }
    // Nothing was sent, not even a token refresh.
    EXPECT_TRUE(server.requests().empty());
}

// The first profile answer is a 401. request makes exactly one token call, resends with the new
// bearer token, and records no back-off wait.
TEST_F(AuthorizedAPITest, RejectedTokenIsRefreshedOnceThenSentAgain) {
    server.fail("profile", FakeGmailServer::Fault(401, "{}"));
    const auto firstToken = server.currentToken();
    const Json profile = json::parse(api().request(AuthorizedAPI::Call("profile")));
    EXPECT_EQ(profile["emailAddress"], "me@example.com");

    const auto sent = server.requests("profile");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].authorization, "Bearer " + firstToken);
    EXPECT_EQ(server.count("token"), 1u);
    EXPECT_EQ(sent[1].authorization, "Bearer " + server.currentToken());
    EXPECT_NE(sent[1].authorization, sent[0].authorization);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(AuthorizedAPITest, SecondRejectionIsNotSignedIn) {
    // The count of 2 rejects both the first send and the resend. The second 401 starts no further
    // refresh and is reported as notSignedIn.
    server.fail("profile", FakeGmailServer::Fault(401, "{}", 2));
    EXPECT_EQ(kindOf([&] { api().request(AuthorizedAPI::Call("profile")); }),
              MailError::Kind::notSignedIn);
    EXPECT_EQ(server.count("profile"), 2u);
    EXPECT_EQ(server.count("token"), 1u);
}

// The refresh answer's error_description must not reach the message; the user sees only the
// sign-in text.
TEST_F(AuthorizedAPITest, RefusedRefreshIsNotSignedInWithoutTheTokenAnswerInItsText) {
    server.fail("profile", FakeGmailServer::Fault(401, "{}"));
    server.fail("token",
                FakeGmailServer::Fault(
                    400, R"({"error":"invalid_grant","error_description":"secret-code-123"})"));
    const std::string text = errorText([&] { api().request(AuthorizedAPI::Call("profile")); });
    EXPECT_EQ(text, "This account needs to sign in again.");
}

// The waits 1.25, 2.25 and 4.25 equal 1, 2 and 4 seconds plus the fixture's fixed jitter of 0.25.
// Three 429s give three waits and a fourth, successful send. Four 429s give four sends, three
// waits and the rate-limit message. A 403 counts as a limit when its body names rateLimitExceeded
// or RESOURCE_EXHAUSTED.
TEST_F(AuthorizedAPITest, RateLimitsBackOffThreeTimes) {
    struct Case {
        int status;
        std::string body;
        int failures;
        bool succeeds;
        std::vector<double> waits;
    };
    const std::string quota = R"({"error":{"code":403,"errors":[{"reason":"rateLimitExceeded"}]}})";
    const std::vector<Case> cases = {
        {429, "{}", 1, true, {1.25}},
        {429, "{}", 3, true, {1.25, 2.25, 4.25}},
        {429, "{}", 4, false, {1.25, 2.25, 4.25}},
        {403, quota, 2, true, {1.25, 2.25}},
        {403, R"({"error":{"status":"RESOURCE_EXHAUSTED"}})", 4, false, {1.25, 2.25, 4.25}},
    };
    for (const auto& c : cases) {
        // The fixture's sleeps and the server log last for the whole test, so they are cleared for
        // each case before counting.
        sleeps.clear();
        server.clearLog();
        server.fail("profile", FakeGmailServer::Fault(c.status, c.body, c.failures));
        if (c.succeeds) {
            EXPECT_NO_THROW(api().request(AuthorizedAPI::Call("profile")));
        } else {
            EXPECT_EQ(errorText([&] { api().request(AuthorizedAPI::Call("profile")); }),
                      "The mail server is temporarily limiting requests. Please wait a minute and "
                      "try again.");
        }
        EXPECT_EQ(sleeps, c.waits) << c.status << " x" << c.failures;
        // A succeeding case sends once more than it failed. A failing case sends exactly its four
        // failures, because the fourth ends the retries.
        EXPECT_EQ(server.count("profile"),
                  static_cast<std::size_t>(c.succeeds ? c.failures + 1 : c.failures));
    }
}

// The two faults are served in order: first a 429, then a 401. The 401 that follows a back-off
// still gets its refresh, making three profile sends, one token call and one wait.
TEST_F(AuthorizedAPITest, RejectionAfterABackOffStillGetsItsRefresh) {
    server.fail("profile", FakeGmailServer::Fault(429, "{}"));
    server.fail("profile", FakeGmailServer::Fault(401, "{}"));
    EXPECT_NO_THROW(api().request(AuthorizedAPI::Call("profile")));
    EXPECT_EQ(server.count("profile"), 3u);
    EXPECT_EQ(server.count("token"), 1u);
    EXPECT_EQ(sleeps, std::vector<double>{1.25});
}

// A 500 is not resent, and its body text appears in the message as "Server error 500: backend
// down".
TEST_F(AuthorizedAPITest, OtherFailuresAreNotRetried) {
    server.fail("profile", FakeGmailServer::Fault(500, "backend down"));
    try {
        api().request(AuthorizedAPI::Call("profile"));
        FAIL();
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::Kind::http);
        EXPECT_STREQ(error.what(), "Server error 500: backend down");
    }
    // A 403 that names no limit is an ordinary refusal.
    server.fail("profile", FakeGmailServer::Fault(403, R"({"error":"forbidden"})"));
    EXPECT_EQ(kindOf([&] { api().request(AuthorizedAPI::Call("profile")); }),
              MailError::Kind::http);
    // Two profile sends in total, one per call: neither failure was resent.
    EXPECT_EQ(server.count("profile"), 2u);
    EXPECT_TRUE(sleeps.empty());
}

// When json is set, the body and contentType fields are ignored and the object is sent as
// application/json. A raw body with no content type goes as application/octet-stream. The server
// logs a POST to labels as labels.create.
TEST_F(AuthorizedAPITest, JSONWinsOverARawBodyAndRawBodiesDefaultToOctetStream) {
    const Json object = {{"name", "Work"}};
    AuthorizedAPI::Call both("labels", "POST");
    both.json = &object;
    both.body = "ignored";
    both.contentType = "text/plain";
    api().request(both);

    AuthorizedAPI::Call raw("labels", "POST");
    raw.body = R"({"name":"Raw"})";
    api().request(raw);

    const auto sent = server.requests("labels.create");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].contentType, "application/json");
    EXPECT_EQ(json::parse(sent[0].body), object);
    EXPECT_EQ(sent[1].contentType, "application/octet-stream");
    EXPECT_EQ(sent[1].body, R"({"name":"Raw"})");
}

} // namespace
} // namespace qp
