#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"
#include "support/SMTPTestServer.hpp"

#include <gmock/gmock.h>

namespace qp {
namespace {

using test::ProviderTest;
using test::SMTPTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

EmailAddress address(const std::string& text) {
    return EmailAddress(std::nullopt, text);
}

class SendingTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        SMTPTestServer::Options smtpOptions;
        smtpOptions.passwords[server->user()] = server->password();
        smtpOptions.refusedRecipients = {"nobody@example.test"};
        smtp = std::make_unique<SMTPTestServer>(smtpOptions, &test::providerCertificates());
    }

    // A provider whose SMTP host is `smtpHost`; every connection still goes
    // to this machine.
    std::unique_ptr<IMAPProvider> sender(const std::string& smtpHost = "127.0.0.1") {
        ServerSettings s = settings();
        s.smtpHost = smtpHost;
        s.smtpPort = smtp->tlsPort();
        s.smtpSecurity = ConnectionSecurity::tls;
        const auto recording = recordingFactory();
        MailTransportFactory loopback = [recording](const std::string&, int port, bool tls) {
            return recording("127.0.0.1", port, tls);
        };
        return std::make_unique<IMAPProvider>(account(s), MailAuth::password(server->password()),
                                              cache, loopback);
    }

    OutgoingMessage message(const std::string& subject) {
        OutgoingMessage m;
        m.from = EmailAddress("Alice", server->user());
        m.to = {address("a@example.test")};
        m.cc = {address("b@example.test"), address("a@example.test")};
        m.bcc = {address("c@example.test")};
        m.subject = subject;
        m.body = "Hello there.";
        return m;
    }

    std::string sentCopy(std::int64_t uid) {
        return server->doveadm(
            {"fetch", "-u", server->user(), "text", "mailbox", "Sent", "uid", std::to_string(uid)});
    }

    std::unique_ptr<SMTPTestServer> smtp;
};

TEST_F(SendingTest, SubmitsWithoutBccAndFilesAReadCopyWithIt) {
    auto provider = sender();
    provider->send(message("Hello"), std::nullopt);
    ASSERT_TRUE(smtp->waitForMessages(1));
    const auto arrived = smtp->messages();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].sender, server->user());
    EXPECT_THAT(arrived[0].recipients, ElementsAre("a@example.test", "b@example.test",
                                                   "a@example.test", "c@example.test"));
    EXPECT_THAT(arrived[0].data, Not(HasSubstr("Bcc:")));
    EXPECT_THAT(arrived[0].data, HasSubstr("Subject: Hello\r\n"));

    ASSERT_EQ(server->uids("Sent").size(), 1u);
    const std::int64_t uid = server->uids("Sent")[0];
    EXPECT_THAT(server->flags("Sent", uid), HasSubstr("\\Seen"));
    const std::string copy = sentCopy(uid);
    EXPECT_THAT(copy, HasSubstr("Bcc: c@example.test"));
    EXPECT_THAT(copy, HasSubstr("Subject: Hello"));
    // One composition: the filed copy is what went out, byte for byte, with
    // its Bcc line (same Message-ID and Date, so replies thread with it).
    std::string filed = provider->rawMessage(std::to_string(uid) + ":Sent");
    const std::string bccLine = "\r\nBcc: c@example.test\r\n";
    const auto bcc = filed.find(bccLine);
    ASSERT_NE(bcc, std::string::npos);
    filed.erase(bcc, bccLine.size() - 2);
    EXPECT_EQ(filed, arrived[0].data);
    EXPECT_THAT(filed, HasSubstr("\r\nMessage-ID: <"));
}

TEST_F(SendingTest, ServicesThatFileSentMailGetNoCopyButLookAlikesDo) {
    sender("SMTP.Gmail.com")->send(message("one"), std::nullopt);
    sender("smtp.office365.com")->send(message("two"), std::nullopt);
    EXPECT_THAT(server->uids("Sent"), IsEmpty());
    // Without a draft to replace, such a send never touched IMAP.
    EXPECT_EQ(sentCount("APPEND"), 0u);
    EXPECT_EQ(sentCount("LIST"), 0u);

    sender("mail.notgmail.com")->send(message("three"), std::nullopt);
    EXPECT_EQ(server->uids("Sent").size(), 1u);
    EXPECT_TRUE(smtp->waitForMessages(3));
}

TEST_F(SendingTest, ARefusedSubmissionFilesNothingAndKeepsTheDraft) {
    appendNumbered("Drafts", 1);
    auto provider = sender();
    auto m = message("refused");
    m.to = {address("nobody@example.test")};
    EXPECT_THROW(provider->send(m, std::string("1:Drafts")), MailError);
    EXPECT_THAT(server->uids("Sent"), IsEmpty());
    EXPECT_THAT(server->uids("Drafts"), ElementsAre(1));

    provider->send(message("sent"), std::string("1:Drafts"));
    EXPECT_THAT(server->uids("Drafts"), IsEmpty());
    EXPECT_EQ(server->uids("Sent").size(), 1u);
}

TEST_F(SendingTest, ADraftIsReplacedNeverDuplicated) {
    auto provider = sender();
    provider->saveDraft(message("First version"), std::nullopt);
    auto drafts =
        provider->listMessages(MailboxRef::system(Mailbox::drafts), std::nullopt, 0, 25, false);
    ASSERT_EQ(drafts.messages.size(), 1u);
    const std::string first = drafts.messages[0].id;
    EXPECT_THAT(server->flags("Drafts", server->uids("Drafts")[0]), HasSubstr("\\Draft"));

    provider->saveDraft(message("Second version"), first);
    drafts =
        provider->listMessages(MailboxRef::system(Mailbox::drafts), std::nullopt, 0, 25, false);
    ASSERT_EQ(drafts.messages.size(), 1u);
    EXPECT_EQ(drafts.messages[0].subject, "Second version");
    EXPECT_NE(drafts.messages[0].id, first);

    // Sending it deletes the draft it came from.
    provider->send(message("Second version"), drafts.messages[0].id);
    EXPECT_THAT(server->uids("Drafts"), IsEmpty());
    // A replaced id that does not parse deletes nothing.
    provider->saveDraft(message("Third"), std::string("not an id"));
    EXPECT_EQ(server->uids("Drafts").size(), 1u);
}

} // namespace
} // namespace qp
