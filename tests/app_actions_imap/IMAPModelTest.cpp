#include "app_actions/ActionsFixture.hpp"
#include "mime/MIMEParser.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/DovecotServer.hpp"
#include "support/SMTPTestServer.hpp"

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

const TestCertificates& certificates() {
    static const TestCertificates made;
    return made;
}

class IMAPModelTest : public ActionsFixture {
protected:
    void SetUp() override {
        dovecot = std::make_unique<DovecotServer>(certificates());
        SMTPTestServer::Options smtpOptions;
        smtpOptions.passwords[dovecot->user()] = dovecot->password();
        smtp = std::make_unique<SMTPTestServer>(smtpOptions, &certificates());
        ServerSettings settings{dovecot->user(),         "127.0.0.1", dovecot->tlsPort(),
                                ConnectionSecurity::tls, "127.0.0.1", smtp->tlsPort(),
                                ConnectionSecurity::tls};
        account = Account(UUID::random(), ProviderKind::imap, dovecot->user(), std::string("Alice"),
                          settings);
        secrets->write(Credential::password(dovecot->password()), account.id);
        accounts.push_back(account);
    }

    void startModel() {
        startWith(
            std::make_shared<DovecotProviderFactory>(certificates().caCertificate().string()));
        await(model->reload());
    }

    // The row whose subject is `subject`.
    MessageSummary bySubject(const std::string& subject) {
        for (const auto& message : model->messages()) {
            if (message.subject == subject) {
                return message;
            }
        }
        throw std::out_of_range("no row " + subject);
    }

    std::int64_t uidOf(const MessageSummary& message) {
        return std::stoll(message.id.substr(0, message.id.find(':')));
    }

    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<SMTPTestServer> smtp;
};

TEST_F(IMAPModelTest, ActionsReachTheServerAndARefusalRollsBack) {
    for (const auto* subject : {"One", "Two", "Three"}) {
        dovecot->save("INBOX", DovecotServer::message(subject));
    }
    startModel();
    ASSERT_EQ(model->messages().size(), 3u);

    model->toggleRead({bySubject("One"), bySubject("Two")});
    model->toggleStar({bySubject("Three")});
    ASSERT_TRUE(idle());
    EXPECT_NE(dovecot->flags("INBOX", uidOf(bySubject("One"))).find("\\Seen"), std::string::npos);
    EXPECT_NE(dovecot->flags("INBOX", uidOf(bySubject("Two"))).find("\\Seen"), std::string::npos);
    EXPECT_NE(dovecot->flags("INBOX", uidOf(bySubject("Three"))).find("\\Flagged"),
              std::string::npos);
    EXPECT_EQ(dovecot->flags("INBOX", uidOf(bySubject("Three"))).find("\\Seen"), std::string::npos);
    EXPECT_FALSE(model->errorMessage());

    // Archived: gone from the inbox on the server and from the reloaded page.
    model->removeMessages({bySubject("Two")}, AppModel::archive);
    ASSERT_TRUE(idle());
    EXPECT_EQ(dovecot->uids("INBOX").size(), 2u);
    EXPECT_EQ(dovecot->uids("Archive").size(), 1u);
    EXPECT_EQ(model->messages().size(), 2u);
    EXPECT_FALSE(model->errorMessage());

    // A connection kicked between actions is reopened: the next action works.
    dovecot->kick();
    model->toggleRead({bySubject("One")});
    ASSERT_TRUE(idle());
    EXPECT_EQ(dovecot->flags("INBOX", uidOf(bySubject("One"))).find("\\Seen"), std::string::npos);
    EXPECT_FALSE(model->errorMessage());

    // A move the server refuses (no such folder): the rows come back, the
    // error shows and everything is reloaded from the server.
    const auto before = model->messages();
    model->removeMessages({bySubject("One")},
                          AppModel::move(MailboxRef::label(MailLabel{"Nowhere", "Nowhere"})));
    EXPECT_EQ(model->messages().size(), 1u);
    ASSERT_TRUE(idle());
    EXPECT_EQ(idsOf(model->messages()), idsOf(before));
    EXPECT_TRUE(model->errorMessage());
    EXPECT_EQ(dovecot->uids("INBOX").size(), 2u);
}

// A recipient typed without an address stops the send: nobody gets a mail
// that left someone out.
TEST_F(IMAPModelTest, ARecipientThatIsNoAddressStopsTheSend) {
    startModel();
    const auto failure =
        failureOf(model->send(draftTo("bob@example.org, Newbie, carol@example"), std::nullopt));
    EXPECT_EQ(mailErrorText(failure), "\u201CNewbie\u201D isn\u2019t a valid email address.");
    // A send that gets through behind it is the only one the server saw.
    await(model->send(draftTo("bob@example.org, carol@example"), std::nullopt));
    ASSERT_TRUE(smtp->waitForMessages(1));
    ASSERT_EQ(smtp->messages().size(), 1u);
    EXPECT_EQ(smtp->messages().front().recipients, (Ids{"bob@example.org", "carol@example"}));
    EXPECT_EQ(dovecot->uids("Sent").size(), 1u);
}

TEST_F(IMAPModelTest, SendingHidesBccWhileSavedDraftsKeepIt) {
    startModel();
    await(
        model->send(draftTo("ann@example.test", "", "Hidden <hidden@example.test>"), std::nullopt));
    ASSERT_TRUE(smtp->waitForMessages(1));
    const auto delivered = smtp->messages().front();
    EXPECT_EQ(delivered.recipients, (Ids{"ann@example.test", "hidden@example.test"}));
    EXPECT_TRUE(MIMEParser::parse(delivered.data).addressList("Bcc").empty())
        << "no Bcc header on the wire";
    EXPECT_EQ(delivered.data.find("hidden@example.test"), std::string::npos);
    EXPECT_EQ(dovecot->uids("Sent").size(), 1u);

    // Saved while Drafts is shown: the list shows it; reopened, Bcc is back.
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    ASSERT_TRUE(idle());
    await(model->saveDraft(draftTo("ann@example.test", "", "hidden@example.test"), std::nullopt));
    ASSERT_TRUE(idle());
    ASSERT_EQ(dovecot->uids("Drafts").size(), 1u);
    ASSERT_EQ(model->messages().size(), 1u);
    const auto stored = model->messages().front();
    model->open(stored);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->pendingCompose());
    const auto reopened = model->composeSeeds().at(*model->pendingCompose());
    EXPECT_EQ(reopened.bcc, "hidden@example.test");
    EXPECT_EQ(reopened.to, "ann@example.test");
    EXPECT_EQ(reopened.draftMessageID, stored.id);

    // Sent from the reopened draft: the stored draft goes, the list follows.
    await(model->send(reopened, std::nullopt));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(smtp->waitForMessages(2));
    EXPECT_EQ(smtp->messages().back().recipients, (Ids{"ann@example.test", "hidden@example.test"}));
    EXPECT_TRUE(dovecot->uids("Drafts").empty());
    EXPECT_TRUE(model->messages().empty());
    EXPECT_EQ(dovecot->uids("Sent").size(), 2u);
}

} // namespace
} // namespace qp::test
