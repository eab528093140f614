/*
 * Tests single-message requests: downloading the raw source with and without a cache, decoding the
 * raw field, a thread lookup that reports absence instead of throwing, and keeping each message id
 * within one URL path segment. Requests are checked through the fake server's log, with clearLog
 * scoping counts to one step.
 */
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

class GmailMessagesTest : public test::GmailFixture {};

// Returns the text of any std::exception thrown by the call, or an empty string when it returns
// normally, so one comparison covers both whether and what it threw.
std::string textOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST_F(GmailMessagesTest, RawMessagesAreDownloadedOnceWithACache) {
    FakeGmailServer::Message m;
    // The source holds non-UTF-8 bytes and a NUL, and must come back byte for byte.
    m.raw =
        std::string("Subject: bytes\r\n\r\n\x01\xff\xfe binary ") + std::string(1, '\0') + "end";
    const std::string id = server.addMessage(m);

    auto cached = provider(cache());
    // With a cache the second call makes no request; the one request asks for format=raw.
    EXPECT_EQ(cached.rawMessage(id), m.raw);
    EXPECT_EQ(cached.rawMessage(id), m.raw);
    EXPECT_EQ(server.count("messages.get"), 1u);
    EXPECT_EQ(server.requests("messages.get")[0].query,
              (std::vector<std::pair<std::string, std::string>>{{"format", "raw"}}));

    server.clearLog();
    auto uncached = provider();
    uncached.rawMessage(id);
    uncached.rawMessage(id);
    EXPECT_EQ(server.count("messages.get"), 2u);
}

TEST_F(GmailMessagesTest, RawContentMustDecode) {
    const std::string id = server.addMessages(1, {"INBOX"})[0];
    const std::vector<std::pair<std::string, std::string>> answers = {
        {R"({"raw":"SGk"})", "Hi"},       // padding added
        {R"({"raw":"SGk="})", "Hi"},      // padding kept
        {R"({"raw":"_-8"})", "\xff\xef"}, // the URL-safe alphabet
    };
    for (const auto& [body, expected] : answers) {
        server.fail("messages.get", FakeGmailServer::Fault(200, body));
        EXPECT_EQ(provider().rawMessage(id), expected) << body;
    }
    auto gmail = provider(cache());
    // A bad character, a non-string value, a missing field and an empty body all give the same
    // protocol error; a cached provider is used so the next check can show that nothing was
    // stored.
    for (const std::string body : {R"({"raw":"SG*k"})", R"({"raw":5})", "{}", ""}) {
        server.fail("messages.get", FakeGmailServer::Fault(200, body));
        EXPECT_EQ(textOf([&] { gmail.rawMessage(id); }),
                  "Mail protocol error: Message has no raw content")
            << body;
    }
    // Nothing was cached by the failures.
    server.clearLog();
    gmail.rawMessage(id);
    EXPECT_EQ(server.count("messages.get"), 1u);
}

TEST_F(GmailMessagesTest, ThreadIdNeverThrows) {
    FakeGmailServer::Message m;
    m.raw = "Subject: s\r\n\r\nx";
    m.threadId = "thread-7";
    const std::string id = server.addMessage(m);
    auto gmail = provider();
    EXPECT_EQ(gmail.threadID(id), "thread-7");
    // The lookup asks for the minimal format only.
    EXPECT_EQ(server.requests("messages.get").back().query,
              (std::vector<std::pair<std::string, std::string>>{{"format", "minimal"}}));
    // Unknown ids, "..", a non-JSON answer and an authorization failure all yield an empty
    // optional.
    EXPECT_FALSE(gmail.threadID("deleted"));
    EXPECT_FALSE(gmail.threadID(".."));
    server.fail("messages.get", FakeGmailServer::Fault(200, "<html>"));
    EXPECT_FALSE(gmail.threadID(id));
    server.fail("messages.get", FakeGmailServer::Fault(401, "{}", 2));
    EXPECT_FALSE(gmail.threadID(id));
}

TEST_F(GmailMessagesTest, IdsStayInsideTheirPathSegment) {
    // Ids a server might hand out, or a hostile one might: each must reach the
    // message route with the id unchanged, never another endpoint.
    for (const std::string id :
         {"../../labels", "a/b", "x?format=raw", "a#b", "%2e%2e", "Ünïcode", "a b+c", "..."}) {
        FakeGmailServer::Message m;
        m.id = id;
        m.raw = "Subject: " + id + "\r\n\r\nx";
        server.addMessage(m);
        server.clearLog();
        EXPECT_EQ(provider().rawMessage(id), m.raw) << id;
        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), 1u) << id;
        EXPECT_EQ(sent[0].route, "messages.get") << id;
    }
    // Empty, "." and ".." ids are refused before any request, for reading and for trashing alike.
    for (const std::string id : {"", ".", ".."}) {
        EXPECT_EQ(textOf([&] { provider().rawMessage(id); }),
                  "Mail protocol error: Bad request path");
    }
    server.clearLog();
    EXPECT_THROW(provider().trash({".."}), MailError);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace qp
