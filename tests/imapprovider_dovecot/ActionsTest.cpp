/*
 * Tests of the IMAP provider's message actions against a Dovecot server. Each test seeds mailboxes
 * with appendNumbered and builds a provider with makeProvider. Most tests then list the inbox, so
 * the snapshot holds its summaries and INBOX is selected, before acting. Results are checked in
 * three places: the commands sent (sentCount, often counted only from an index `before` taken
 * after setup), the server's mailboxes and flags, and the snapshot. The subclasses override
 * options() to start the server without SPECIAL-USE, with folders under an INBOX prefix, or
 * without MOVE and UIDPLUS.
 */
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"

#include <gmock/gmock.h>

namespace qp {
namespace {

using test::DovecotServer;
using test::ProviderTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);

// Runs the action and returns the text of the MailError it throws, or "no error" if it returns.
// Any other exception type passes through to the test.
std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const MailError& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(ProviderTest, FlagsChangeTheServerAndTheSnapshot) {
    appendNumbered("INBOX", 3);
    auto provider = makeProvider();
    // The listing fills the snapshot and selects INBOX, so the later stores need no SELECT.
    // `before` makes sentCount skip the commands of this setup.
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    const std::size_t before = sent().size();
    // Ids 1 and 2 are joined into the range 1:2 in one STORE. The exact command text checked below
    // shows that "junk" and "x:INBOX" add nothing to it.
    provider->setRead(true, {"1:INBOX", "2:INBOX", "junk", "x:INBOX"});
    provider->setStarred(true, {"3:INBOX"});
    provider->setRead(false, {"1:INBOX"});
    EXPECT_EQ(sentCount("UID STORE 1:2 +FLAGS.SILENT (\\Seen)", before), 1u);
    EXPECT_EQ(sentCount("UID STORE 3 +FLAGS.SILENT (\\Flagged)", before), 1u);
    EXPECT_EQ(sentCount("UID STORE 1 -FLAGS.SILENT (\\Seen)", before), 1u);
    EXPECT_EQ(sentCount("SELECT", before), 0u); // INBOX was still selected
    // Message 1 was marked read and then unread, so the server ends without \Seen on it and the
    // snapshot agrees.
    EXPECT_THAT(server->flags("INBOX", 1), Not(HasSubstr("\\Seen")));
    EXPECT_THAT(server->flags("INBOX", 2), HasSubstr("\\Seen"));
    EXPECT_THAT(server->flags("INBOX", 3), HasSubstr("\\Flagged"));
    const auto box = snapshot().at("INBOX");
    EXPECT_FALSE(box.messages.at(1).isRead);
    EXPECT_TRUE(box.messages.at(2).isRead);
    EXPECT_TRUE(box.messages.at(3).isStarred);
}

TEST_F(ProviderTest, MovesFileMessagesAndDropTheirSummaries) {
    appendNumbered("INBOX", 5);
    server->createMailbox("Work");
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    // With SPECIAL-USE on, Archive, Trash and Junk are found by their roles. Each of the four
    // moves goes to a different mailbox, leaving only UID 5 in the inbox.
    provider->archive({"1:INBOX"});
    provider->trash({"2:INBOX"});
    provider->markSpam({"3:INBOX"});
    provider->moveToLabel({"4:INBOX"}, MailLabel{"Work", "Work"});
    EXPECT_THAT(server->uids("INBOX"), ElementsAre(5));
    for (const char* mailbox : {"Archive", "Trash", "Junk", "Work"}) {
        EXPECT_EQ(server->uids(mailbox).size(), 1u) << mailbox;
    }
    // The snapshot's INBOX keys are UIDs: only 5 may remain once the moved summaries are dropped.
    std::vector<std::int64_t> cached;
    const auto boxes = snapshot();
    for (const auto& [uid, summary] : boxes.at("INBOX").messages) {
        cached.push_back(uid);
    }
    EXPECT_THAT(cached, ElementsAre(5));

    // Back to the Inbox from the archive, by the id its listing gives.
    const auto archived =
        provider->listMessages(MailboxRef::system(Mailbox::archive), std::nullopt, 0, 25, false);
    ASSERT_EQ(archived.messages.size(), 1u);
    // The listed message's mailbox field is the role name, and its id has the form "uid:mailbox",
    // so moveToInbox can take it as is.
    EXPECT_EQ(archived.messages[0].mailbox, "Archive");
    provider->moveToInbox({archived.messages[0].id});
    EXPECT_EQ(server->uids("INBOX").size(), 2u);
    EXPECT_THAT(server->uids("Archive"), IsEmpty());
    // Four moves above plus the one back from Archive make five.
    EXPECT_EQ(sentCount("UID MOVE"), 5u);

    // Moving to where the message already is sends nothing.
    const std::size_t before = sent().size();
    // Message 5 is already in INBOX, so no command is sent for it.
    provider->moveToInbox({"5:INBOX"});
    EXPECT_EQ(sentCount("UID MOVE", before), 0u);
    EXPECT_THAT(failureText([&] { provider->move({"5:INBOX"}, Mailbox::drafts); }),
                "Messages can't be moved to Drafts.");
}

// A move the server refuses leaves the messages where they were: their
// summaries are back in the boxes, so a page answered offline still shows
// them, and the flags of a refused-to-send change are the old ones.
TEST_F(ProviderTest, ARefusedOrUnsentActionPutsBackTheSummariesItChanged) {
    appendNumbered("INBOX", 5);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    EXPECT_THAT(failureText([&] {
                    // Moving to a mailbox the server does not have is refused with a protocol
                    // error. The messages stay on the server, and their summaries go back into the
                    // snapshot.
                    provider->moveToLabel({"2:INBOX", "3:INBOX"}, MailLabel{"Nowhere", "Nowhere"});
                }),
                HasSubstr("Mail protocol error"));
    EXPECT_EQ(server->uids("INBOX").size(), 5u);

    // With the server destroyed, every command fails from here on; the flag change and the trash
    // both throw.
    server.reset(); // away from here on: nothing reaches it
    EXPECT_ANY_THROW(provider->setStarred(true, {"4:INBOX"}));
    EXPECT_ANY_THROW(provider->trash({"5:INBOX"}));
    // The page comes from the snapshot with offlineError set. All five messages are still there,
    // newest first, and message 4 is unstarred because its star never reached the server.
    const auto page = provider->listMessages(inbox, std::nullopt, 0, 25, false);
    ASSERT_TRUE(page.offlineError);
    std::vector<std::string> ids;
    for (const auto& message : page.messages) {
        ids.push_back(message.id);
        EXPECT_FALSE(message.isStarred) << message.id;
    }
    EXPECT_THAT(ids, ElementsAre("5:INBOX", "4:INBOX", "3:INBOX", "2:INBOX", "1:INBOX"));
}

TEST_F(ProviderTest, ExpungeRemovesOneMessageForGood) {
    appendNumbered("Drafts", 2);
    auto provider = makeProvider();
    // "draft" has no "uid:mailbox" form, so only message 1 is expunged and one UID EXPUNGE is
    // sent.
    provider->expunge("1:Drafts");
    provider->expunge("draft");
    EXPECT_THAT(server->uids("Drafts"), ElementsAre(2));
    EXPECT_EQ(sentCount("UID EXPUNGE 1"), 1u);
}

// Without SPECIAL-USE the provider has to find role mailboxes by name, or do without them.
class NoSpecialUseTest : public ProviderTest {
protected:
    DovecotServer::Options options() const override {
        DovecotServer::Options o;
        o.specialUse = false;
        return o;
    }
};

TEST_F(NoSpecialUseTest, ArchiveIsCreatedAndMissingRolesAreNamed) {
    appendNumbered("INBOX", 3);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    provider->archive({"1:INBOX"});
    // A missing Archive is created with CREATE, while a missing Trash or Junk is reported as an
    // error.
    EXPECT_EQ(sentCount("CREATE \"Archive\""), 1u);
    EXPECT_EQ(server->uids("Archive").size(), 1u);

    EXPECT_EQ(failureText([&] { provider->trash({"2:INBOX"}); }),
              "This account has no Trash mailbox.");
    // INBOX held 3; the archive took one, and the refused trash left message 2 in place.
    EXPECT_EQ(server->uids("INBOX").size(), 2u);
    // The next listing finds it again.
    EXPECT_EQ(provider->listMessages(inbox, std::nullopt, 0, 25, false).messages.size(), 2u);
    EXPECT_EQ(failureText([&] {
                  provider->listMessages(MailboxRef::system(Mailbox::spam), std::nullopt, 0, 25,
                                         false);
              }),
              "This account has no Junk mailbox.");
}

TEST_F(NoSpecialUseTest, ARoleMailboxGoneSinceTheStoredListIsNotWrittenTo) {
    server->createMailbox("Deleted Items");
    appendNumbered("INBOX", 2);
    // The first provider lists and stores the mailboxes while the trash role is "Deleted Items".
    makeProvider()->listLabels();
    // Between runs the account's Trash changes its name.
    server->doveadm({"mailbox", "delete", "-u", server->user(), "Deleted Items"});
    server->createMailbox("Trash");

    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    // The trash goes to the new "Trash", not to the stored "Deleted Items" that no longer exists,
    // and leaves one message in INBOX.
    provider->trash({"1:INBOX"});
    EXPECT_EQ(server->uids("Trash").size(), 1u);
    EXPECT_EQ(server->uids("INBOX").size(), 1u);
}

TEST_F(NoSpecialUseTest, RolesAreFoundByNameAndTheRestAreFolders) {
    for (const char* name : {"Sent Items", "Spam", "Junk", "Deleted Items", "Trash", "Work",
                             "Clients/Acme", "work 10", "Work 2", "Caf\xc3\xa9"}) {
        server->createMailbox(name);
    }
    auto provider = makeProvider();
    // Of two names for one role, Junk wins over Spam and Trash over Deleted Items, and the loser
    // is listed as a folder. Clients, the parent of Clients/Acme, does not appear. "Work 2" sorts
    // before "work 10" regardless of case.
    const auto labels = provider->listLabels();
    std::vector<std::string> paths;
    for (const auto& label : labels) {
        paths.push_back(label.path);
    }
    // Sent Items, Junk (before Spam) and Trash (before Deleted Items) are
    // roles; the parent Clients cannot be selected; the rest sorted as a file
    // browser does.
    EXPECT_THAT(paths, ElementsAre("Caf\xc3\xa9", "Clients/Acme", "Deleted Items", "Spam", "Work",
                                   "Work 2", "work 10"));
    // The id is the encoded name sent to the server, while path stays in UTF-8.
    EXPECT_EQ(labels[0].id, "Caf&AOk-");
    // All labels come from a single LIST.
    EXPECT_EQ(sentCount("LIST"), 1u);
}

// The server keeps every folder under INBOX, with "." as separator, and has no special-use flags.
class InboxPrefixTest : public ProviderTest {
protected:
    DovecotServer::Options options() const override {
        DovecotServer::Options o;
        o.layout = DovecotServer::Layout::inboxPrefix;
        o.specialUse = false;
        return o;
    }
};

TEST_F(InboxPrefixTest, ArchiveAndDraftsAreCreatedUnderThePrefix) {
    appendNumbered("INBOX", 2);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    provider->archive({"1:INBOX"});
    // A created role mailbox takes the prefix.
    EXPECT_EQ(sentCount("CREATE \"INBOX.Archive\""), 1u);
    EXPECT_EQ(server->uids("INBOX.Archive").size(), 1u);

    OutgoingMessage draft;
    draft.from = EmailAddress(std::nullopt, "alice@example.test");
    draft.subject = "Plans";
    provider->saveDraft(draft, std::nullopt);
    EXPECT_EQ(server->uids("INBOX.Drafts").size(), 1u);

    // Spaces around each part are trimmed. The "/" becomes the server's separator in the id, and
    // the path keeps "/" without the prefix.
    const auto label = provider->createLabel(" Projects / 2024 ");
    EXPECT_EQ(label, (MailLabel{"INBOX.Projects.2024", "Projects/2024"}));
    std::vector<std::string> paths;
    for (const auto& listed : provider->listLabels()) {
        paths.push_back(listed.path);
    }
    // Archive and Drafts are roles, so Projects/2024 is the only folder listed.
    EXPECT_THAT(paths, ElementsAre("Projects/2024"));
    const auto archived =
        provider->listMessages(MailboxRef::system(Mailbox::archive), std::nullopt, 0, 25, false);
    ASSERT_EQ(archived.messages.size(), 1u);
    EXPECT_EQ(archived.messages[0].mailbox, "Archive");
    // The message id uses the full server name, while the mailbox field holds the role name.
    EXPECT_EQ(archived.messages[0].id, "1:INBOX.Archive");
}

// Without MOVE and UIDPLUS the provider must move with UID COPY.
class NoMoveTest : public ProviderTest {
protected:
    DovecotServer::Options options() const override {
        DovecotServer::Options o;
        o.moveAndUIDPlus = false;
        return o;
    }
};

TEST_F(NoMoveTest, AForeignDeletedMarkSurvivesOurMoveAndExpunge) {
    appendNumbered("INBOX", 3);
    // Message 2 already carries a \Deleted set by another client before the provider runs.
    server->addFlags("INBOX", 2, "\\Deleted");
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    provider->trash({"1:INBOX"});
    EXPECT_EQ(sentCount("UID MOVE"), 0u);
    EXPECT_EQ(sentCount("UID COPY 1 \"Trash\""), 1u);
    // After the copy only UID 1 is gone; message 2 keeps its foreign \Deleted and stays on the
    // server.
    EXPECT_THAT(server->uids("INBOX"), ElementsAre(2, 3));
    EXPECT_THAT(server->flags("INBOX", 2), HasSubstr("\\Deleted"));
    EXPECT_EQ(server->uids("Trash").size(), 1u);

    provider->expunge("3:INBOX");
    // Expunging 3 removes only 3, and message 2 is still marked but kept.
    EXPECT_THAT(server->uids("INBOX"), ElementsAre(2));
    EXPECT_THAT(server->flags("INBOX", 2), HasSubstr("\\Deleted"));
}

} // namespace
} // namespace qp
