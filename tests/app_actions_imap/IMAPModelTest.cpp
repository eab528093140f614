#include "app_actions/ActionsFixture.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MessageComposer.hpp"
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

// A message whose only body is HTML (as many newsletters and phone clients
// send): IMAP listings carry no snippet, so its text must come from the HTML.
std::string htmlOnlyMessage(const std::string& subject) {
    return "From: Shop <shop@example.test>\r\n"
           "To: alice@example.test\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Date: Tue, 15 Dec 2026 09:00:00 +0000\r\n"
           "Message-ID: <html-only@example.test>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=UTF-8\r\n"
           "\r\n"
           "<html><head><style>p{color:red}</style></head><body>"
           "<p>Fish &amp; chips on <b>Friday</b>.</p><p>Second line</p></body></html>\r\n";
}

TEST_F(IMAPModelTest, RepliesAndForwardsCarryTheTextOfAnHTMLOnlyMessage) {
    dovecot->save("INBOX", htmlOnlyMessage("Offers"));
    dovecot->save("INBOX", DovecotServer::message("Plain", "Just text.\r\n"));
    startModel();
    ASSERT_EQ(model->messages().size(), 2u);
    ASSERT_TRUE(bySubject("Offers").snippet.empty()) << "the case this guards";

    auto seedOf = [&](QCoro::Task<> making) {
        await(std::move(making));
        EXPECT_TRUE(idle());
        EXPECT_TRUE(model->pendingCompose());
        return model->composeSeeds().at(*model->pendingCompose());
    };
    const ComposeDraft reply = seedOf(model->reply(false, bySubject("Offers")));
    EXPECT_NE(reply.body.find("> Fish & chips on Friday."), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("> Second line"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("color"), std::string::npos) << "styles leave no text";

    // A message with a text body is quoted from it, as before.
    const ComposeDraft plainReply = seedOf(model->reply(true, bySubject("Plain")));
    EXPECT_NE(plainReply.body.find("wrote:\n> Just text.\n> "), std::string::npos)
        << plainReply.body;

    // The forward, as sent: its delivered text holds the HTML's text.
    auto source = await(model->sourceMessage(bySubject("Offers")));
    ASSERT_TRUE(source);
    model->forward(source->first, source->second);
    ComposeDraft forward = model->composeSeeds().at(*model->pendingCompose());
    EXPECT_FALSE(forward.isRichText) << "a forward stays plain text";
    forward.to = "bob@example.test";
    await(model->send(forward, std::nullopt));
    ASSERT_TRUE(smtp->waitForMessages(1));
    const ParsedMessage delivered = MIMEParser::parse(smtp->messages().front().data);
    ASSERT_TRUE(delivered.textBody);
    EXPECT_FALSE(delivered.htmlBody);
    const std::string& text = *delivered.textBody;
    const auto header = text.find("---------- Forwarded message ---------");
    const auto content = text.find("Fish & chips on Friday.");
    ASSERT_NE(header, std::string::npos) << text;
    ASSERT_NE(content, std::string::npos) << text;
    EXPECT_LT(header, content);
    EXPECT_NE(text.find("Second line"), std::string::npos);
}

// What was typed in the address lines comes back when the draft is reopened,
// pieces that are no address included; none of it ever leaves in a send.
TEST_F(IMAPModelTest, AReopenedDraftHasItsAddressLinesAsTyped) {
    struct Case {
        std::string to;
        std::string cc;
        std::string bcc;
    };
    const std::vector<Case> cases = {
        {"bob@example.org, Newbie, carol@example.org", "", ""},
        {"a@b,,c", "  Zoë  ", "=?UTF-8?B?Ym9i?= , hidden@example.test"},
        {"Ann <ann@example.test>, \"Smith, J\" <j@example.test>", "x@y", ""},
    };
    startModel();
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    ASSERT_TRUE(idle());
    for (const auto& typed : cases) {
        SCOPED_TRACE(typed.to);
        dovecot->doveadm({"expunge", "-u", dovecot->user(), "mailbox", "Drafts", "all"});
        await(model->reload());
        await(model->saveDraft(draftTo(typed.to, typed.cc, typed.bcc), std::nullopt));
        ASSERT_TRUE(idle());
        ASSERT_EQ(model->messages().size(), 1u);
        model->open(model->messages().front());
        ASSERT_TRUE(idle());
        ASSERT_TRUE(model->pendingCompose());
        const auto reopened = model->composeSeeds().at(*model->pendingCompose());
        EXPECT_EQ(reopened.to, typed.to);
        EXPECT_EQ(reopened.cc, typed.cc);
        EXPECT_EQ(reopened.bcc, typed.bcc);
    }

    // Sending still refuses the piece, and names it.
    const auto reopened = model->composeSeeds().at(*model->pendingCompose());
    auto refused = reopened;
    refused.to = "bob@example.org, Newbie, carol@example.org";
    EXPECT_EQ(mailErrorText(failureOf(model->send(refused, std::nullopt))),
              "\u201CNewbie\u201D isn\u2019t a valid email address.");

    // Sent from a reopened draft that kept typed lines: neither the delivered
    // message nor the Sent copy carries them.
    await(model->send(reopened, std::nullopt));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(smtp->waitForMessages(1));
    EXPECT_EQ(smtp->messages().front().data.find("X-Quillpost"), std::string::npos);
    ASSERT_EQ(dovecot->uids("Sent").size(), 1u);
    const std::string filed =
        dovecot->doveadm({"fetch", "-u", dovecot->user(), "text", "mailbox", "Sent", "all"});
    EXPECT_NE(filed.find("Hello"), std::string::npos) << filed;
    EXPECT_EQ(filed.find("X-Quillpost"), std::string::npos);
}

// A stored draft whose To another program changed reopens with the header's
// addresses: the typed line no longer says the same.
TEST_F(IMAPModelTest, ATypedLineThatNoLongerMatchesItsHeaderIsNotUsed) {
    OutgoingMessage draft;
    draft.from = EmailAddress(std::nullopt, dovecot->user());
    draft.to = {EmailAddress(std::nullopt, "dave@example.org")};
    draft.subject = "Edited elsewhere";
    draft.typedRecipients = TypedRecipients{"bob@example.org, Newbie", "", ""};
    dovecot->save("Drafts", MessageComposer::build(draft, Date::now()));
    startModel();
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    ASSERT_TRUE(idle());
    ASSERT_EQ(model->messages().size(), 1u);
    model->open(model->messages().front());
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->pendingCompose());
    EXPECT_EQ(model->composeSeeds().at(*model->pendingCompose()).to, "dave@example.org");
}

} // namespace
} // namespace qp::test
