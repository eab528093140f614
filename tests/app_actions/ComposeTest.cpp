/*
 * Tests the compose actions of the app model: reply, reply-all, forward, new-message and
 * reopened-draft seeds built from a source message, draft checks and conversion in
 * prepareOutgoing, and which reloads sending and saving trigger. Each fixture test runs SetUp,
 * which adds an IMAP account with a padded display name, scripts an inbox of three and a Sent
 * mailbox of two, and then calls start(). withSource registers a raw message with the scripted
 * server and returns its list summary. replyTo clears the pending compose before awaiting reply,
 * so published() reads the seed just built. Two plain tests check the recipient syntax rule and
 * that ComposeDraft equality and hashing see every field.
 */
#include "ActionsFixture.hpp"
#include "app/model/RecipientCheck.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/ReplyText.hpp"

#include <fstream>
#include <sstream>

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// Directory of real sample messages read by corpusMessage; the two corpus tests depend on
// msg_20.txt and msg_22.txt being present there.
const std::filesystem::path kCorpus = "/usr/lib/python3.11/test/test_email/data";

// Reads the whole file in binary mode so CRLF line ends reach the parser unchanged; a file that
// can't be opened gives an empty string, not an exception.
std::string corpusMessage(const std::string& name) {
    std::ifstream in(kCorpus / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ComposeTest : public ActionsFixture {
protected:
    // addAccount appends to accounts; the display name is then edited on accounts.back() and
    // account is assigned again so it carries the padded name. Later tests expect the From name
    // "Me Myself", so trimming this padding is part of what they check.
    void SetUp() override {
        account = addAccount(ProviderKind::imap, "Me@Example.test");
        accounts.back().displayName = " Me Myself ";
        account = accounts.back();
        // Both mailboxes need messages so that listing and count calls during start() and the
        // refresh tests return something; Sent ids take the "s" prefix.
        server().setMessages(inboxRef(), inbox(account, 3));
        server().setMessages(sentRef, inbox(account, 2, "s"));
    }

    // Stores source as the raw message under id, so a later fetch of that id parses it. The
    // snippet is what a list row shows, and some tests expect the reply or forward to quote it.
    MessageSummary withSource(const std::string& id, const std::string& source,
                              const std::string& snippet = "the snippet") {
        server().setRawMessage(id, source);
        auto summary = ScriptedMailProvider::summary(account.id, id);
        summary.snippet = snippet;
        return summary;
    }

    // The seed a builder published last.
    const ComposeDraft& published() {
        // EXPECT rather than ASSERT keeps the test running; the pending compose id indexes
        // composeSeeds, and at() throws if no seed has that id.
        EXPECT_TRUE(model->pendingCompose());
        return model->composeSeeds().at(*model->pendingCompose());
    }

    ComposeDraft replyTo(const MessageSummary& message, bool all) {
        // Clearing first means a reply that publishes nothing fails the check in published()
        // instead of returning the previous seed.
        model->setPendingCompose(std::nullopt);
        await(model->reply(all, message));
        return published();
    }
};

// Crafted so Reply-To differs from From, the own address appears in To and, upper case, in Cc,
// desk@ appears under two names, and bob@ appears three times. The Message-ID has surrounding
// spaces and a tab that inReplyTo must drop.
const std::string kRequest = "From: Ann Example <ann@example.test>\r\n"
                             "Reply-To: Desk <desk@example.test>, help@example.test\r\n"
                             "To: me@example.test, Bob <bob@example.test>\r\n"
                             "Cc: ME@EXAMPLE.TEST, Desk Two <desk@example.test>, "
                             "Desk <desk@example.test>, bob@example.test, "
                             "Bob <bob@example.test>\r\n"
                             "Subject: Lunch\r\n"
                             "Date: Tue, 3 Mar 2026 10:15:00 +0000\r\n"
                             "Message-ID:  <lunch@example.test>\t\r\n"
                             "References: <a@x> <b@x>\r\n"
                             "\r\n"
                             "Shall we?\r\nNoon.\r\n";

TEST_F(ComposeTest, RepliesAnswerTheReplyToAddressesAndCopyTheOthers) {
    start();
    const auto message = withSource("r1", kRequest);
    // A plain reply addresses the Reply-To line verbatim, not From, copies nobody, and extends
    // References with the message's own id.
    const auto reply = replyTo(message, false);
    EXPECT_EQ(reply.to, "Desk <desk@example.test>, help@example.test");
    EXPECT_EQ(reply.cc, "");
    EXPECT_EQ(reply.bcc, "");
    EXPECT_EQ(reply.accountID, account.id);
    EXPECT_EQ(reply.subject, "Re: Lunch");
    EXPECT_EQ(reply.inReplyTo, "<lunch@example.test>");
    EXPECT_EQ(reply.references, (Ids{"<a@x>", "<b@x>", "<lunch@example.test>"}));
    EXPECT_FALSE(reply.threadID);
    EXPECT_FALSE(reply.draftMessageID);
    EXPECT_TRUE(reply.attachments.empty());
    EXPECT_FALSE(reply.isRichText);
    // The expected body is whatever quotedReply makes of the text part, the first From address and
    // the Date, so this checks the inputs, not the layout.
    const auto parsed = MIMEParser::parse(kRequest);
    EXPECT_EQ(reply.body, MessageComposer::quotedReply("Shall we?\r\nNoon.\r\n",
                                                       parsed.from().front(), parsed.date()));

    // Reply all: the own address goes in any letter case, exact reply targets
    // go, the same address under another name and duplicates stay.
    const auto all = replyTo(message, true);
    EXPECT_EQ(all.to, reply.to);
    EXPECT_EQ(all.cc, "Bob <bob@example.test>, Desk Two <desk@example.test>, bob@example.test, "
                      "Bob <bob@example.test>");
    // Each reply gets a fresh seed id even when it is built from the same message.
    EXPECT_NE(all.id, reply.id);
}

TEST_F(ComposeTest, ReplyEdgeCasesOfTheSourceMessage) {
    // Leading spaces and the trailing newline are trimmed: the expected body ends "-- \nAnn".
    preferences->setValue("signature", "  Ann\n");
    preferences->setValue("composeRichText", true);
    start();
    // Sent by the user: the reply goes to the user; no Message-ID, no
    // Subject, no text body.
    const std::string own = "From: Me Myself <me@example.test>\r\n"
                            "To: Carl <carl@example.test>\r\n"
                            "References: <old@x>\r\n"
                            "Content-Type: text/html\r\n\r\n<p>Hi <b>Carl</b></p>\r\n";
    // The From matches the account address case-insensitively, so the reply goes back to the user
    // and reply-all copies the original To. No Subject gives "Re: ", no Message-ID gives no
    // inReplyTo, yet References survives.
    const auto reply = replyTo(withSource("o1", own, "Hi Carl"), true);
    EXPECT_EQ(reply.to, "Me Myself <me@example.test>");
    EXPECT_EQ(reply.cc, "Carl <carl@example.test>");
    EXPECT_EQ(reply.subject, "Re: ");
    EXPECT_FALSE(reply.inReplyTo);
    EXPECT_EQ(reply.references, (Ids{"<old@x>"}));
    // True with composeRichText on; the kRequest reply in the first test, made with the preference
    // at its default, was plain.
    EXPECT_TRUE(reply.isRichText);
    // The signature above the quotation, which quotes the list snippet.
    const auto quotation = MessageComposer::quotedReply(
        "Hi Carl", EmailAddress(std::string("Me Myself"), "me@example.test"), std::nullopt);
    // Date is nullopt because the message has no Date header; the signature block comes before the
    // quotation.
    EXPECT_EQ(reply.body, "\n\n-- \nAnn" + quotation);

    // Without a signature: the quotation alone, no separator.
    preferences->setValue("signature", "   ");
    const auto plain = replyTo(withSource("o2", own, "Hi Carl"), false);
    EXPECT_EQ(plain.body, quotation);
    // Not reply-all, so the original To is not copied.
    EXPECT_EQ(plain.cc, "");
}

TEST_F(ComposeTest, ReplyAllKeepsTheOwnAddressWhenTheAccountIsGone) {
    start();
    const auto message = withSource("r1", kRequest);
    // sourceMessage yields the summary and its parse; makeReply takes that pair directly, so
    // accounts can be cleared between fetch and reply.
    auto source = await(model->sourceMessage(message));
    ASSERT_TRUE(source);
    // With no accounts the own address can't be recognised, so me@ from To and ME@ from Cc both
    // stay, unlike in the first test.
    model->setAccounts({});
    await(model->makeReply(source->first, source->second, true));
    EXPECT_EQ(published().cc, "me@example.test, Bob <bob@example.test>, ME@EXAMPLE.TEST, "
                              "Desk Two <desk@example.test>, bob@example.test, "
                              "Bob <bob@example.test>");
    EXPECT_FALSE(published().threadID);
}

TEST_F(ComposeTest, ARealMessageWithThreeCcFieldsUsesTheFirst) {
    start();
    // msg_20 has three Cc headers; only the first one's addresses appear, after the To addresses
    // other than the user.
    const auto reply = replyTo(withSource("c20", corpusMessage("msg_20.txt")), true);
    EXPECT_EQ(reply.to, "John X. Doe <bbb@ddd.com>");
    EXPECT_EQ(reply.cc, "bbb@zzz.org, ccc@zzz.org");
    EXPECT_EQ(reply.subject, "Re: This is a test message");
    EXPECT_EQ(reply.inReplyTo, "<15090.61304.110929.45684@aaa.zzz.org>");
    // The text body is quoted line by line with a "> " prefix.
    EXPECT_NE(reply.body.find("> Do you like this message?"), std::string::npos);
}

TEST_F(ComposeTest, ForwardsCarryTheVisibleAttachmentsUnderNewIds) {
    start();
    const auto real = withSource("c22", corpusMessage("msg_22.txt"));
    auto source = await(model->sourceMessage(real));
    ASSERT_TRUE(source);
    // forward is not awaited: it publishes from the parse already in hand.
    model->forward(source->first, source->second);
    const auto forward = published();
    EXPECT_EQ(forward.subject, "Fwd: ");
    EXPECT_EQ(forward.to, "");
    EXPECT_FALSE(forward.inReplyTo);
    EXPECT_TRUE(forward.references.empty());
    // Both visible attachments come over with their data but get new ids, distinct from each other
    // and from those of an earlier forward of the same message.
    ASSERT_EQ(forward.attachments.size(), 2u);
    EXPECT_EQ(forward.attachments[0].filename, "wibble.JPG");
    EXPECT_EQ(forward.attachments[0].data, source->second.attachments[0].data);
    EXPECT_NE(forward.attachments[0].id, forward.attachments[1].id);
    model->forward(source->first, source->second);
    EXPECT_NE(published().attachments[0].id, forward.attachments[0].id);

    // An HTML message whose image is shown in place by Content-ID.
    const std::string inlineImage =
        "From: a@example.test\r\nSubject: Fwd: photo\r\nContent-Type: multipart/related; "
        "boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:p1\">\r\n"
        "--b\r\nContent-Type: image/png\r\nContent-ID: <p1>\r\nContent-Disposition: inline\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b\r\nContent-Type: "
        "application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n%PDF\r\n"
        "--b--\r\n";
    source = await(model->sourceMessage(withSource("i1", inlineImage, "snip")));
    model->forward(source->first, source->second);
    ASSERT_EQ(published().attachments.size(), 1u);
    EXPECT_EQ(published().attachments[0].filename, "a.pdf");
    EXPECT_EQ(published().subject, "Fwd: photo");
    EXPECT_NE(published().body.find("snip"), std::string::npos);

    // HTML with text: its text is forwarded and quoted, not the snippet.
    const std::string htmlOnly = "From: a@example.test\r\nSubject: News\r\nContent-Type: "
                                 "text/html\r\n\r\n<p>Big &amp; <b>bold</b></p>\r\n";
    source = await(model->sourceMessage(withSource("h1", htmlOnly, "snip")));
    model->forward(source->first, source->second);
    EXPECT_NE(published().body.find("\n\nBig & bold"), std::string::npos) << published().body;
    EXPECT_EQ(published().body.find("snip"), std::string::npos);
    // The reply quotes that same text, not the snippet.
    await(model->makeReply(source->first, source->second, false));
    EXPECT_NE(published().body.find("> Big & bold"), std::string::npos) << published().body;
    EXPECT_EQ(published().body.find("snip"), std::string::npos);
}

TEST_F(ComposeTest, TheReadersParsedMessageIsUsedOnlyForItsOwnMessage) {
    start();
    await(model->reload());
    const auto first = withSource("m1", "From: one@example.test\r\nSubject: One\r\n\r\n1\r\n");
    const auto second = withSource("m2", "From: two@example.test\r\nSubject: Two\r\n\r\n2\r\n");
    // The reader has moved on to m2 but still holds m1's parse.
    model->setOpenParsed(OpenedMessage{"m1", MIMEParser::parse(server().rawMessage("m1"))});
    model->openInReader(second);
    // Counted after openInReader, so the expected single extra fetch is the one sourceMessage
    // makes for m2.
    const auto fetches = server().callCount(Op::rawMessage);
    auto source = await(model->sourceMessage(std::nullopt));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->first.id, "m2");
    EXPECT_EQ(source->second.subject(), "Two");
    EXPECT_EQ(server().callCount(Op::rawMessage), fetches + 1);

    // Its own parse: no fetch.
    model->setOpenParsed(OpenedMessage{"m2", MIMEParser::parse(server().rawMessage("m2"))});
    const auto fetchesNow = server().callCount(Op::rawMessage);
    source = await(model->sourceMessage(std::nullopt));
    EXPECT_EQ(source->second.subject(), "Two");
    EXPECT_EQ(server().callCount(Op::rawMessage), fetchesNow);
    (void)first;

    // Nothing chosen, or a fetch that fails: none; the failure is shown.
    model->setPath({});
    model->setSelection({});
    EXPECT_FALSE(await(model->sourceMessage(std::nullopt)));
    // No raw message exists for "nope", so the fetch fails and its text lands in errorMessage.
    EXPECT_FALSE(await(model->sourceMessage(ScriptedMailProvider::summary(account.id, "nope"))));
    EXPECT_EQ(model->errorMessage(), "Message not found.");
}

TEST_F(ComposeTest, NewMessagesUseTheDefaultAccount) {
    // The SetUp account comes first; this second one is only reached through the preference.
    const auto second = addAccount(ProviderKind::imap);
    preferences->setValue("signature", "Sig");
    start();
    // The sidebar selection is the first account's inbox, so its account is used; with an empty
    // draft the body is just the signature block.
    model->newMessage("x@example.test");
    EXPECT_EQ(published().accountID, account.id) << "the selected mailbox's account";
    EXPECT_EQ(published().to, "x@example.test");
    EXPECT_EQ(published().body, "\n\n-- \nSig");
    // A defaultAccountID that names a known account wins over the selection.
    preferences->setValue("defaultAccountID", QString::fromStdString(second.id.text()));
    model->newMessage("");
    EXPECT_EQ(published().accountID, second.id);
    // An id matching no account, with no sidebar selection, falls back to the first account.
    preferences->setValue("defaultAccountID", QString::fromStdString(UUID::random().text()));
    model->setSidebarSelection(std::nullopt);
    model->newMessage("");
    EXPECT_EQ(published().accountID, account.id) << "the first account";
    // With no accounts nothing is published, which is why the pending compose is cleared first.
    model->setAccounts({});
    model->setPendingCompose(std::nullopt);
    model->newMessage("");
    EXPECT_FALSE(model->pendingCompose());
}

// The whole string must be one address: a non-empty local part, exactly one @, a non-empty domain,
// and no whitespace, angle bracket, comma, semicolon or quote anywhere. A leading or trailing
// newline fails, so input is not trimmed.
TEST(RecipientCheckTest, TheWholeAddressMustMatch) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ann@example.test", true},
        {"a@b", true},
        {"\xC3\xA9l\xC3\xA8ve@\xC3\xA9"
         "cole.example",
         true},
        {"@example.test", false},
        {"ann@", false},
        {"a@b@example.test", false},
        {"ann example@example.test", false},
        {"tab\t@example.test", false},
        {"ann@example.test\n", false},
        {"\nann@example.test", false},
        {"ann@exa\xC2\xA0mple.test", false}, // no-break space
        {"a<b@example.test", false},
        {"a>b@example.test", false},
        {"a,b@example.test", false},
        {"a;b@example.test", false},
        {"\"a\"@example.test", false},
        {"", false},
    };
    for (const auto& [address, valid] : cases) {
        EXPECT_EQ(isWellFormedRecipient(address), valid) << address;
    }
}

// error is nullopt when sending should succeed; otherwise it holds the exact message shown.
struct RecipientCase {
    std::string to, cc, bcc;
    std::optional<std::string> error;
};

TEST_F(ComposeTest, PrepareOutgoingChecksEveryRecipient) {
    // Lines are split at commas and blank pieces ignored. The first bad piece is reported,
    // checking To, then Cc, then Bcc; for "Name <addr>" the address inside is named, and a bare
    // piece is named trimmed. Lines with only blanks give the no-recipient error.
    const std::vector<RecipientCase> cases = {
        {"ann@example.test", "", "", std::nullopt},
        {"", "", "Hidden <h@example.test>", std::nullopt},
        {"\"Doe, Jane\" <jane@example.test>, b@example.test", "", "", std::nullopt},
        // A line of nothing but a piece that is no address names it too.
        {"nobody", "just text", "", "\u201Cnobody\u201D isn\u2019t a valid email address."},
        {"Newbie", "", "", "\u201CNewbie\u201D isn\u2019t a valid email address."},
        {"", "", "Newbie", "\u201CNewbie\u201D isn\u2019t a valid email address."},
        {"", "", "", "Please specify at least one recipient."},
        {" , ,", ",", "", "Please specify at least one recipient."},
        {"ok@example.test", "Bad <x@y@example.test>", "",
         "\u201Cx@y@example.test\u201D isn\u2019t a valid email address."},
        {"first@@example.test", "", "second@@example.test",
         "\u201C"
         "first@@example.test\u201D isn\u2019t a valid email address."},
        {"ok@example.test", "", "Bcc <b@@example.test>",
         "\u201C"
         "b@@example.test\u201D isn\u2019t a valid email address."},
        // A piece that is no address at all is named, not left out.
        {"bob@example.org, Newbie, carol@example", "", "",
         "\u201CNewbie\u201D isn\u2019t a valid email address."},
        {"ok@example.test", "", " just text ,",
         "\u201Cjust text\u201D isn\u2019t a valid email address."},
        {"ok@example.test, , \n", "", "", std::nullopt},
        {"Ann <ann@example.test>, Bob Jones", "first@@example.test", "",
         "\u201C"
         "Bob Jones\u201D isn\u2019t a valid email address."},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to + " | " + c.cc + " | " + c.bcc);
        const auto draft = draftTo(c.to, c.cc, c.bcc);
        // attempt yields the result when it succeeds and the failure otherwise, so each case
        // checks one side.
        const auto [prepared, failure] = attempt(model->prepareOutgoing(draft, std::nullopt, true));
        if (c.error) {
            EXPECT_EQ(mailErrorText(failure), *c.error);
        } else {
            ASSERT_TRUE(prepared);
            // The provider is the factory's for the account; From is the trimmed display name with
            // the account address as entered, mixed case included.
            EXPECT_EQ(prepared->second.get(), factory->providerFor(account).get());
            EXPECT_EQ(prepared->first.from,
                      EmailAddress(std::string("Me Myself"), "Me@Example.test"));
        }
        // Saving checks nothing.
        EXPECT_TRUE(attempt(model->prepareOutgoing(draft, std::nullopt, false)).first);
    }
}

// Saving keeps a line as typed exactly when its addresses alone would not
// give it back; sending never keeps any.
TEST_F(ComposeTest, SavingKeepsTheLinesTheAddressesWouldNotGiveBack) {
    // kept is nullopt when every line can be rebuilt from its addresses; otherwise each line is
    // kept as typed, or empty when that line rebuilds exactly.
    struct Case {
        std::string to, cc, bcc;
        std::optional<TypedRecipients> kept;
    };
    const std::vector<Case> cases = {
        {"ann@example.test", "", "", std::nullopt},
        {"Ann <ann@example.test>, b@example.test", "", "", std::nullopt},
        {"", "", "", std::nullopt},
        {"bob@example.org, Newbie, carol@example.org", "", "",
         TypedRecipients{"bob@example.org, Newbie, carol@example.org", "", ""}},
        {"a@b,,c", "", "", TypedRecipients{"a@b,,c", "", ""}},
        {"ok@example.test", "Zoë", "x@y ", TypedRecipients{"", "Zoë", "x@y "}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to + " | " + c.cc + " | " + c.bcc);
        const auto draft = draftTo(c.to, c.cc, c.bcc);
        const auto saved = attempt(model->prepareOutgoing(draft, std::nullopt, false)).first;
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->first.typedRecipients, c.kept);
        // Some cases can't be sent; when sending succeeds no typed lines are carried.
        if (const auto sent = attempt(model->prepareOutgoing(draft, std::nullopt, true)).first) {
            EXPECT_FALSE(sent->first.typedRecipients);
        }
    }
}

TEST_F(ComposeTest, PrepareOutgoingCarriesTheDraftOver) {
    start();
    // The quoted name with a comma must parse as one address, not two.
    auto draft = draftTo("\"Doe, Jane\" <jane@example.test>", "c@example.test", "b@example.test");
    draft.inReplyTo = "<x@y>";
    draft.references = {"<w@y>", "<x@y>"};
    draft.threadID = "t1";
    draft.attachments = {OutgoingAttachment(UUID::random(), "a.txt", "text/plain", "A")};
    // With HTML given, htmlBody is that HTML and body its text, "Body"; the draft's own body text
    // is not used.
    auto [message, provider] = await(model->prepareOutgoing(draft, "<p>Body</p>", true));
    EXPECT_EQ(message.to,
              (std::vector<EmailAddress>{{std::string("Doe, Jane"), "jane@example.test"}}));
    EXPECT_EQ(message.bcc, (std::vector<EmailAddress>{{std::nullopt, "b@example.test"}}));
    EXPECT_EQ(message.subject, "Hello");
    EXPECT_EQ(message.body, "Body");
    EXPECT_EQ(message.htmlBody, "<p>Body</p>");
    EXPECT_EQ(message.attachments, draft.attachments);
    EXPECT_EQ(message.inReplyTo, "<x@y>");
    EXPECT_EQ(message.references, draft.references);
    EXPECT_EQ(message.threadID, "t1");

    // An account id that matches no account fails even for saving, with the sign-in message.
    draft.accountID = UUID::random();
    EXPECT_EQ(mailErrorText(attempt(model->prepareOutgoing(draft, std::nullopt, false)).second),
              "This account needs to sign in again.");
}

TEST_F(ComposeTest, SendingAndSavingRefreshWhatTheyTouched) {
    start();
    await(model->reload());
    const auto counts = [&] {
        return server().callCount(Op::sidebarCounts);
    };
    const auto listings = [&] {
        return server().callCount(Op::listMessages);
    };

    // Inbox shown, a new message: nothing reloaded.
    auto draft = draftTo("ann@example.test", "", "hidden@example.test");
    auto countsBefore = counts();
    auto before = listings();
    // Inbox is shown and no draft is replaced, so neither counts nor the list reload; Bcc reaches
    // the provider.
    await(model->send(draft, std::nullopt));
    ASSERT_TRUE(idle());
    EXPECT_EQ(counts(), countsBefore);
    EXPECT_EQ(listings(), before);
    const auto sent = server().lastCall(Op::send);
    EXPECT_FALSE(sent->draftID);
    EXPECT_EQ(sent->message->bcc,
              (std::vector<EmailAddress>{{std::nullopt, "hidden@example.test"}}));

    // A reopened draft replaced: its account's counts, no list.
    auto reopened = draft;
    // draftMessageID becomes the send's draftID, replacing the saved draft, and that account's
    // counts reload once.
    reopened.draftMessageID = "d1";
    await(model->send(reopened, std::nullopt));
    ASSERT_TRUE(idle());
    EXPECT_EQ(counts(), countsBefore + 1);
    EXPECT_EQ(listings(), before);
    EXPECT_EQ(server().lastCall(Op::send)->draftID, "d1");

    // Sent shown: everything is refreshed before send returns.
    model->select(SidebarItem{account.id, sentRef});
    ASSERT_TRUE(idle());
    countsBefore = counts();
    before = listings();
    // The list is checked before idle(), so the Sent reload happens inside send; the counts only
    // after idle.
    await(model->send(draft, std::nullopt));
    EXPECT_EQ(listings(), before + 1);
    EXPECT_EQ(server().lastCall(Op::listMessages)->mailbox, sentRef);
    ASSERT_TRUE(idle());
    EXPECT_EQ(counts(), countsBefore + 1) << "the full refresh's";

    // Saving always refreshes the counts; the list only while Drafts is shown.
    countsBefore = counts();
    before = listings();
    // Saving does not check addresses, so this draft saves, and the counts reload while the list
    // doesn't.
    await(model->saveDraft(draftTo("not an address"), std::nullopt));
    ASSERT_TRUE(idle());
    EXPECT_EQ(counts(), countsBefore + 1);
    EXPECT_EQ(listings(), before);
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    ASSERT_TRUE(idle());
    countsBefore = counts();
    before = listings();
    await(model->saveDraft(reopened, std::nullopt));
    EXPECT_EQ(listings(), before + 1);
    ASSERT_TRUE(idle());
    // With Drafts shown, a save reloads the list once within saveDraft and the counts twice.
    EXPECT_EQ(counts(), countsBefore + 2);
    EXPECT_EQ(server().lastCall(Op::saveDraft)->draftID, "d1");

    // Failures reach the caller and refresh nothing.
    server().failNext(Op::send, MailError::protocolError("552 too big"));
    countsBefore = counts();
    before = listings();
    EXPECT_EQ(mailErrorText(failureOf(model->send(draft, std::nullopt))),
              "Mail protocol error: 552 too big");
    ASSERT_TRUE(idle());
    EXPECT_EQ(counts(), countsBefore);
    EXPECT_EQ(listings(), before);
}

TEST_F(ComposeTest, AReopenedDraftKeepsItsBccAndOpensInItsOwnFormat) {
    preferences->setValue("composeRichText", true);
    start();
    // The Bcc display name is a Q-encoded word and In-Reply-To has surrounding whitespace; the
    // checks below expect both decoded and trimmed.
    const std::string plain =
        "From: me@example.test\r\nTo: \"Doe, Jane\" <jane@example.test>\r\n"
        "Cc: c@example.test\r\nBcc: =?utf-8?q?Hidden_One?= <h1@example.test>, h2@example.test\r\n"
        "Subject: Plan\r\nIn-Reply-To: \t<orig@x> \r\nReferences: <a@x> <orig@x>\r\n\r\nDraft "
        "text\r\n";
    await(model->editDraft(withSource("d1", plain)));
    auto draft = published();
    EXPECT_EQ(draft.to, "\"Doe, Jane\" <jane@example.test>");
    EXPECT_EQ(draft.cc, "c@example.test");
    EXPECT_EQ(draft.bcc, "Hidden One <h1@example.test>, h2@example.test");
    EXPECT_EQ(draft.subject, "Plan");
    // rfind at position 0 tests a prefix, since the body may go on after the draft text.
    EXPECT_EQ(draft.body.rfind("Draft text", 0), 0u);
    EXPECT_FALSE(draft.isRichText) << "a plain draft stays plain";
    EXPECT_FALSE(draft.initialHTML);
    EXPECT_EQ(draft.inReplyTo, "<orig@x>");
    EXPECT_EQ(draft.references, (Ids{"<a@x>", "<orig@x>"}));
    EXPECT_EQ(draft.draftMessageID, "d1");

    // The address lines parse back to the same recipients.
    const auto [message, provider] = await(model->prepareOutgoing(draft, std::nullopt, true));
    EXPECT_EQ(message.to,
              (std::vector<EmailAddress>{{std::string("Doe, Jane"), "jane@example.test"}}));
    EXPECT_EQ(message.bcc.size(), 2u);

    preferences->setValue("composeRichText", false);
    // An HTML draft opens rich though the preference is off; its HTML is cleaned: the link is kept
    // as is, the remote image and the script are removed.
    const std::string html =
        "From: me@example.test\r\nSubject: Rich\r\nContent-Type: text/html\r\n\r\n"
        "<p>Hi <a href=\"https://example.test/x\">there</a><img src=\"https://t.example/p.png\">"
        "<script>alert(1)</script></p>\r\n";
    await(model->editDraft(withSource("d2", html)));
    draft = published();
    EXPECT_TRUE(draft.isRichText);
    ASSERT_TRUE(draft.initialHTML);
    EXPECT_NE(draft.initialHTML->find("https://example.test/x"), std::string::npos)
        << "links stay real links";
    EXPECT_EQ(draft.initialHTML->find("quillpost-link"), std::string::npos);
    EXPECT_EQ(draft.initialHTML->find("t.example"), std::string::npos) << "remote image blocked";
    EXPECT_EQ(draft.initialHTML->find("<script"), std::string::npos);
    // An HTML-only draft gives no plain body, and having no Bcc header it gives an empty Bcc.
    EXPECT_EQ(draft.body, "");
    EXPECT_EQ(draft.bcc, "");

    // A failed fetch: reported, nothing published.
    model->setPendingCompose(std::nullopt);
    // The fetch of "gone" fails, so nothing is published and the error is shown.
    await(model->editDraft(ScriptedMailProvider::summary(account.id, "gone")));
    EXPECT_FALSE(model->pendingCompose());
    EXPECT_EQ(model->errorMessage(), "Message not found.");
}

// Each change alters one field of a copy of a; setting an optional to "" counts as a change
// because a holds nullopt there. "field i+1" names the field by its place in the list.
TEST(ComposeDraftTest, EqualityAndHashCoverEveryField) {
    ComposeDraft a;
    a.id = UUID::random();
    a.accountID = UUID::random();
    const std::vector<std::function<void(ComposeDraft&)>> changes = {
        [](auto& d) { d.id = UUID::random(); },
        [](auto& d) { d.accountID = UUID::random(); },
        [](auto& d) { d.to = "x"; },
        [](auto& d) { d.cc = "x"; },
        [](auto& d) { d.bcc = "x"; },
        [](auto& d) { d.subject = "x"; },
        [](auto& d) { d.body = "x"; },
        [](auto& d) { d.inReplyTo = ""; },
        [](auto& d) { d.references = {"x"}; },
        [](auto& d) { d.threadID = ""; },
        [](auto& d) { d.isRichText = true; },
        [](auto& d) { d.draftMessageID = ""; },
        [](auto& d) { d.initialHTML = ""; },
        [](auto& d) { d.attachments = {OutgoingAttachment(UUID::random(), "f", "t", "d")}; },
        [](auto& d) {
            d.inlineParts = {InlinePart{"c@x", "f", "image/png", "d"}};
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ComposeDraft b = a;
        EXPECT_EQ(b, a);
        EXPECT_EQ(std::hash<ComposeDraft>{}(b), std::hash<ComposeDraft>{}(a));
        changes[i](b);
        EXPECT_NE(b, a) << "field " << i + 1;
        // Requires the hash to change too, so it relies on these particular values not colliding.
        EXPECT_NE(std::hash<ComposeDraft>{}(b), std::hash<ComposeDraft>{}(a)) << "field " << i + 1;
    }
}

} // namespace
} // namespace qp::test
