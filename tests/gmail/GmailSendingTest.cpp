/*
 * Tests how outgoing mail reaches Gmail: a new message as one multipart upload, the thread id in
 * the upload metadata, sending or saving through an existing draft found by paging the drafts
 * list, and how the draft lookup copes with odd answers. message() builds the one full message
 * every test uses, with Cc, Bcc and a binary attachment. Uploads and requests are read back from
 * the fake server's log to check both the wire format and the order of routes.
 */
#include "gmail/GmailFixture.hpp"
#include "mime/MIMEParser.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

class GmailSendingTest : public test::GmailFixture {
protected:
    // The attachment holds every byte value from 0 to 255, so any lossy transfer encoding would
    // change it.
    OutgoingMessage message() {
        OutgoingMessage m;
        m.from = EmailAddress(std::string("Me"), "me@example.com");
        m.to = {EmailAddress(std::nullopt, "to@example.com")};
        m.cc = {EmailAddress(std::nullopt, "cc@example.com")};
        m.bcc = {EmailAddress(std::string("Hidden"), "bcc@example.com")};
        m.subject = "Report";
        m.body = "Line one\nLine two";
        std::string binary;
        for (int i = 0; i < 256; ++i) {
            binary.push_back(static_cast<char>(i));
        }
        m.attachments.push_back(
            OutgoingAttachment(UUID::random(), "data.bin", "application/octet-stream", binary));
        return m;
    }
};

TEST_F(GmailSendingTest, NewMessageIsOneUploadKeepingBcc) {
    auto gmail = provider();
    const auto sent = message();
    gmail.send(sent, std::nullopt);

    const auto requests = server.requests("messages.send");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/upload/gmail/v1/users/me/messages/send?uploadType=multipart");
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads[0];
    // "qp_" and an upper-case version 4 UUID.
    ASSERT_EQ(upload.boundary.size(), 39u);
    EXPECT_TRUE(upload.boundary.starts_with("qp_"));
    const auto uuid = UUID::fromString(upload.boundary.substr(3));
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->text(), upload.boundary.substr(3));
    EXPECT_EQ(upload.boundary[17], '4');
    // The JSON metadata part comes first, then the message itself, and a new message that is not a
    // reply sends empty metadata.
    EXPECT_EQ(upload.partContentTypes,
              (std::vector<std::string>{"application/json; charset=UTF-8", "message/rfc822"}));
    EXPECT_EQ(upload.metadata, "{}");
    EXPECT_EQ(requests[0].body.find("--" + upload.boundary + "\r\n"), 0u);

    // The uploaded source parses back with the subject and an identical attachment.
    const ParsedMessage parsed = MIMEParser::parse(upload.raw);
    EXPECT_EQ(parsed.subject(), "Report");
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments[0].data, sent.attachments[0].data);
    // Gmail delivers to Bcc from the header and strips it itself.
    const auto bcc = parsed.headers["Bcc"];
    ASSERT_TRUE(bcc);
    EXPECT_NE(bcc->find("bcc@example.com"), std::string::npos);
    // Nothing but the message carries the addresses: the metadata has none.
    EXPECT_EQ(upload.metadata.find("bcc"), std::string::npos);

    // The raw source that comes back is the one that went up.
    const auto list =
        gmail.listMessages(MailboxRef::system(Mailbox::sent), std::nullopt, 0, 25, false);
    ASSERT_EQ(list.messages.size(), 1u);
    EXPECT_EQ(gmail.rawMessage(list.messages[0].id), upload.raw);
}

TEST_F(GmailSendingTest, RepliesCarryTheirThread) {
    auto m = message();
    // A reply's metadata carries only the thread id.
    m.threadID = "thread-42";
    provider().send(m, std::nullopt);
    EXPECT_EQ(json::parse(server.uploads().at(0).metadata), (Json{{"threadId", "thread-42"}}));
}

TEST_F(GmailSendingTest, SendingThroughADraftFoundOnTheSecondPage) {
    // 500 other drafts fill the first listing page, so the draft for this message is found only on
    // the second.
    for (int i = 0; i < 500; ++i) {
        server.addDraft("Subject: other\r\n\r\nx");
    }
    const std::string draft = server.addDraft("Subject: mine\r\n\r\nold text");
    const std::string draftMessage = server.drafts().back().second;
    server.clearLog();

    auto m = message();
    m.threadID = "t-1";
    provider().send(m, draftMessage);

    std::vector<std::string> routes;
    for (const auto& request : server.requests()) {
        routes.push_back(request.route);
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"drafts.list", "drafts.list", "drafts.update",
                                                "drafts.send"}));
    const auto lists = server.requests("drafts.list");
    EXPECT_EQ(lists[0].query,
              (std::vector<std::pair<std::string, std::string>>{
                  {"maxResults", "500"}, {"fields", "drafts(id,message/id),nextPageToken"}}));
    // The second listing passes the token from the first answer.
    EXPECT_EQ(lists[1].query.back(), (std::pair<std::string, std::string>{"pageToken", "500"}));
    EXPECT_EQ(server.requests("drafts.update")[0].method, "PUT");
    EXPECT_TRUE(server.requests("drafts.update")[0].path.ends_with("/drafts/" + draft));
    // The draft is replaced by a PUT carrying the new content and the thread, then sent by id
    // alone.
    EXPECT_EQ(json::parse(server.uploads().at(0).metadata),
              (Json{{"id", draft}, {"message", {{"threadId", "t-1"}}}}));
    EXPECT_EQ(json::parse(server.requests("drafts.send")[0].body), (Json{{"id", draft}}));
    EXPECT_EQ(server.drafts().size(), 500u); // the draft left with the message
}

TEST_F(GmailSendingTest, SavingUpdatesTheDraftOrMakesANewOne) {
    const std::string draft = server.addDraft("Subject: d\r\n\r\nold");
    const std::string draftMessage = server.drafts().back().second;
    auto gmail = provider();

    // A known draft message updates that draft; with no thread the message metadata is an empty
    // object.
    gmail.saveDraft(message(), draftMessage);
    EXPECT_EQ(server.count("drafts.update"), 1u);
    EXPECT_EQ(json::parse(server.uploads().back().metadata),
              (Json{{"id", draft}, {"message", Json::object()}}));

    // An unknown draft message, like none at all, creates a new draft, giving three in total.
    gmail.saveDraft(message(), "no-such-message");
    EXPECT_EQ(server.count("drafts.create"), 1u);
    EXPECT_EQ(json::parse(server.uploads().back().metadata), (Json{{"message", Json::object()}}));

    gmail.saveDraft(message(), std::nullopt);
    EXPECT_EQ(server.count("drafts.create"), 2u);
    EXPECT_EQ(server.drafts().size(), 3u);

    // A gone draft sends the message normally.
    gmail.send(message(), "no-such-message");
    EXPECT_EQ(server.count("messages.send"), 1u);
    EXPECT_EQ(server.count("drafts.send"), 0u);
}

TEST_F(GmailSendingTest, DraftsWithoutTextIdsAreNotFound) {
    server.fail("drafts.list",
                FakeGmailServer::Fault(200, R"({"drafts":[{"id":5,"message":{"id":"m1"}}]})"));
    auto gmail = provider();
    // A draft whose id is a number is skipped, and an entry without an id does not stop the search
    // from matching a later one.
    EXPECT_FALSE(gmail.draftID("m1"));
    server.fail(
        "drafts.list",
        FakeGmailServer::Fault(
            200, R"({"drafts":[{"message":{"id":"m0"}},{"id":"r9","message":{"id":"m1"}}]})"));
    EXPECT_EQ(gmail.draftID("m1"), "r9");
    // A page token handed back again ends the search instead of looping.
    server.fail("drafts.list",
                FakeGmailServer::Fault(200, R"({"drafts":[],"nextPageToken":"same"})", 3));
    EXPECT_FALSE(gmail.draftID("m1"));
    // At most five listings are made for a repeated page token.
    EXPECT_LE(server.count("drafts.list"), 5u);
    server.fail("drafts.list", FakeGmailServer::Fault(200, "<html>"));
    // The draft lookup runs before sending, so a non-JSON drafts answer throws JsonDecodeError and
    // nothing is sent.
    EXPECT_THROW(gmail.send(message(), "m1"), JsonDecodeError);
    EXPECT_EQ(server.count("messages.send"), 0u);
}

} // namespace
} // namespace qp
