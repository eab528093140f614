/*
 * Tests of folder handling against a live Dovecot server through the test fixture's provider:
 * sidebar counts, creating, renaming and deleting folders with non-ASCII names, and what each step
 * does to the server's mailbox list and to the cached snapshot. Each test builds its mailboxes
 * directly on the server, then drives one or more providers and checks both the server and the
 * snapshot.
 */
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"

#include <algorithm>
#include <gmock/gmock.h>

namespace qp {
namespace {

using test::ProviderTest;
using ::testing::Contains;
using ::testing::Not;

TEST_F(ProviderTest, CountsComeFromStatus) {
    appendNumbered("INBOX", 2);
    appendNumbered("Junk", 3, 10);
    appendNumbered("Drafts", 2, 20);
    // Both drafts are marked read, yet the expected drafts count is still 2, so drafts are counted
    // in full while the inbox and spam count unread messages.
    server->addFlags("Drafts", 1, "\\Seen");
    server->addFlags("Drafts", 2, "\\Seen");
    server->createMailbox("Work");
    appendNumbered("Work", 1, 30);
    server->createMailbox("Quiet");
    auto provider = makeProvider();
    EXPECT_EQ(provider->inboxUnreadCount(), 2);
    // "Gone" has no mailbox on the server and "Quiet" has none of its messages; neither appears in
    // the expected map, so an absent mailbox or a count of zero leaves no key.
    const std::vector<MailLabel> labels = {{"Work", "Work"}, {"Quiet", "Quiet"}, {"Gone", "Gone"}};
    const auto counts = provider->sidebarCounts(labels);
    const std::map<std::string, std::int64_t> expected = {
        {"system:inbox", 2}, {"system:spam", 3}, {"system:drafts", 2}, {"label:Work", 1}};
    EXPECT_EQ(counts, expected);
}

TEST_F(ProviderTest, FoldersWithNonASCIINamesAreCreatedRenamedAndDeleted) {
    auto provider = makeProvider();
    const auto created = provider->createLabel("Caf\xc3\xa9 / \xc3\x9c"
                                               "bersicht");
    // The label's id is the mailbox name as the server receives it and its name is the UTF-8 form;
    // the spaces around the slash are dropped from both.
    EXPECT_EQ(created, (MailLabel{"Caf&AOk-/&ANw-bersicht", "Caf\xc3\xa9/\xc3\x9c"
                                                            "bersicht"}));
    EXPECT_THAT(server->mailboxes(), Contains("Caf\xc3\xa9/\xc3\x9c"
                                              "bersicht"));
    EXPECT_THAT(provider->listLabels(), Contains(created));

    // A message filed there and listed, so that its summaries are cached.
    appendNumbered(created.id, 1);
    auto page = provider->listMessages(MailboxRef::label(created), std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].mailbox, "Caf\xc3\xa9/\xc3\x9c"
                                        "bersicht");
    EXPECT_EQ(snapshot().count(created.id), 1u);

    const auto renamed = provider->renameLabel(created, "R\xc3\xa9sum\xc3\xa9s");
    EXPECT_EQ(renamed, (MailLabel{"R&AOk-sum&AOk-s", "R\xc3\xa9sum\xc3\xa9s"}));
    EXPECT_THAT(server->mailboxes(), Contains("R\xc3\xa9sum\xc3\xa9s"));
    // Renaming drops the snapshot entry kept under the old id, so the next listing under the new
    // name cannot show summaries filed under the old one.
    EXPECT_EQ(snapshot().count(created.id), 0u);
    page = provider->listMessages(MailboxRef::label(renamed), std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), 1u);
    // Ids are "<uid>:<mailbox id>", so after a rename the same UID is addressed through the new
    // encoded name.
    EXPECT_EQ(page.messages[0].id, "1:R&AOk-sum&AOk-s");

    provider->deleteLabel(renamed);
    EXPECT_THAT(server->mailboxes(), Not(Contains("R\xc3\xa9sum\xc3\xa9s")));
    EXPECT_EQ(snapshot().count(renamed.id), 0u);
    EXPECT_THAT(provider->listLabels(), Not(Contains(renamed)));
}

TEST_F(ProviderTest, AnEmptyFolderNameIsRefusedBeforeAnyCommand) {
    auto provider = makeProvider();
    // Each path trims to nothing once the spaces around its slashes are removed, so all three are
    // refused the same way.
    for (const char* path : {"", " / ", "/ /"}) {
        try {
            provider->createLabel(path);
            FAIL() << "no error";
        } catch (const MailError& error) {
            EXPECT_STREQ(error.what(), "Please enter a name.");
        }
    }
    EXPECT_EQ(sentCount("CREATE"), 0u);
}

TEST_F(ProviderTest, DeletingAFolderFirstKeepsTheOtherBoxesOfTheSnapshot) {
    appendNumbered("INBOX", 2);
    server->createMailbox("Old");
    // A throwaway provider lists INBOX so that the snapshot holds two summaries before a fresh
    // provider starts.
    makeProvider()->listMessages(MailboxRef::system(Mailbox::inbox), std::nullopt, 0, 25, false);
    auto provider = makeProvider();
    // The fresh provider deletes a folder before it has listed anything; the check below shows
    // that this does not overwrite the snapshot's other boxes with an empty state.
    provider->deleteLabel(MailLabel{"Old", "Old"});
    EXPECT_EQ(snapshot().at("INBOX").messages.size(), 2u);
}

} // namespace
} // namespace qp
