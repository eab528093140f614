/*
 * Exercises GmailSyncState, which keeps Gmail message summaries and a history id in memory and
 * persists them as a JSON snapshot in an encrypted MailCache, together with
 * GmailProvider::mailboxName. The tests cover label changes applied to stored summaries, when a
 * snapshot is written and read back, how broken snapshots are handled, the cap on kept messages,
 * and saves from several threads. Each fixture gets its own temporary folder, so snapshots written
 * in one test are never seen by another.
 */
#include "gmail/GmailSyncState.hpp"

#include "gmail/GmailProvider.hpp"
#include "storage/AESGCMCipher.hpp"
#include "support/TempDir.hpp"
#include "util/Json.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

// Sets isRead to true and mailbox to Inbox whatever the labels say, so a later apply has to
// recompute both from the labels.
MessageSummary summary(const std::string& id, std::vector<std::string> labels, double date = 0) {
    MessageSummary s;
    s.id = id;
    s.subject = "Subject " + id;
    s.date = Date{date};
    s.labelIDs = std::move(labels);
    s.isRead = true;
    s.mailbox = "Inbox";
    return s;
}

class GmailSyncStateTest : public ::testing::Test {
protected:
    test::TempDir folder;
    // A cache in the fixture's temporary folder, encrypted with a fixed 32-byte key.
    std::shared_ptr<MailCache> cache = std::make_shared<MailCache>(
        folder.path() / "c", std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 1)));

    Json snapshotJson() {
        // Gives null when no snapshot has been stored yet, so a test can tell "never written"
        // apart from any written content.
        const auto bytes = cache->snapshot(GmailSyncState::snapshotName);
        if (!bytes) {
            return nullptr;
        }
        return json::parse(std::string(bytes->begin(), bytes->end()));
    }
};

TEST(GmailMailboxTest, NamesTheMailboxFromLabels) {
    // The cases show Trash over Inbox, Spam over Drafts, Drafts over Inbox, Inbox over Sent, and
    // Sent over user labels. User labels are joined with commas in set order, where Label_10 sorts
    // before Label_2. STARRED, UNREAD and CATEGORY_ labels name no mailbox here, and when nothing
    // is left the result is All Mail.
    const std::vector<std::pair<std::set<std::string>, std::string>> cases = {
        {{"INBOX", "SENT"}, "Inbox"},
        {{"TRASH", "INBOX"}, "Trash"},
        {{"SPAM", "DRAFT"}, "Spam"},
        {{"DRAFT", "INBOX"}, "Drafts"},
        {{"SENT", "Label_1"}, "Sent"},
        {{"Label_2", "Label_10"}, "Label_10,Label_2"},
        {{"STARRED", "UNREAD"}, "All Mail"},
        {{}, "All Mail"},
        {{"CATEGORY_SOCIAL", "Label_3"}, "Label_3"},
    };
    for (const auto& [labels, expected] : cases) {
        EXPECT_EQ(GmailProvider::mailboxName(labels), expected);
    }
}

TEST_F(GmailSyncStateTest, LabelChangesFollowThroughToFlagsAndMailbox) {
    // With no cache, apply and summaries work purely in memory.
    GmailSyncState state(nullptr);
    state.store({summary("a", {"INBOX", "UNREAD", "Label_7"})});
    // Removes INBOX from a; the unknown id is ignored rather than added.
    state.apply({"a", "unknown"}, {}, {"INBOX"});
    auto a = state.summaries({"a", "unknown"});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a["a"].labelIDs, (std::vector<std::string>{"Label_7", "UNREAD"}));
    // UNREAD remains, so isRead turns false although the stored summary said read. With INBOX
    // gone, the mailbox falls to the user label.
    EXPECT_FALSE(a["a"].isRead);
    EXPECT_FALSE(a["a"].isStarred);
    EXPECT_EQ(a["a"].mailbox, "Label_7");
    // Fields that are not derived from labels are kept as stored.
    EXPECT_EQ(a["a"].subject, "Subject a");

    // A label in both lists ends up removed.
    state.apply({"a"}, {"STARRED", "INBOX"}, {"UNREAD", "INBOX"});
    a = state.summaries({"a"});
    EXPECT_EQ(a["a"].labelIDs, (std::vector<std::string>{"Label_7", "STARRED"}));
    // Removing UNREAD and adding STARRED updates both flags.
    EXPECT_TRUE(a["a"].isRead);
    EXPECT_TRUE(a["a"].isStarred);
}

TEST_F(GmailSyncStateTest, SnapshotIsReadBackOnceAndOnlyWhenChanged) {
    {
        GmailSyncState state(cache);
        // Loading when no snapshot exists leaves the state clean, so the save after it writes
        // nothing.
        state.load();
        state.save(); // nothing changed: nothing written
        EXPECT_FALSE(cache->snapshot("gmail"));
        state.store({summary("a", {"INBOX"}), summary("b", {"SENT"})});
        state.setHistoryId("77");
        state.save();
        // A save clears the dirty flag.
        EXPECT_FALSE(state.isDirty());
    }
    // The state object is gone here; the snapshot is read straight from the cache.
    const Json written = snapshotJson();
    EXPECT_EQ(written["historyId"], "77");
    EXPECT_EQ(written["messages"].size(), 2u);

    GmailSyncState again(cache);
    again.load();
    EXPECT_EQ(again.historyId(), "77");
    EXPECT_EQ(again.summaries({"a", "b"}).size(), 2u);
    // A stored summary survives the round trip through the snapshot field for field.
    EXPECT_EQ(again.summaries({"a"})["a"], summary("a", {"INBOX"}));

    // A later load on the same object reads nothing, even when the file changed.
    GmailSyncState other(cache);
    // Resetting with no history id and saving overwrites the snapshot that again read earlier.
    other.reset(std::nullopt);
    other.save();
    again.load();
    EXPECT_EQ(again.historyId(), "77");
}

TEST_F(GmailSyncStateTest, UnreadableSnapshotsStartEmptyAndAreTriedOnce) {
    // Text that is not JSON, JSON that is not an object, an object without messages, and a message
    // entry holding only an id each leave the state empty with no history id. The historyId 5 case
    // shows that a snapshot is taken whole or not at all.
    const std::vector<std::string> broken = {"not json", "[]", R"({"historyId":"5"})",
                                             R"({"messages":[{"id":"x"}]})"};
    for (const auto& text : broken) {
        cache->storeSnapshot(
            "gmail", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // A fresh state for each text.
        GmailSyncState state(cache);
        state.load();
        EXPECT_FALSE(state.historyId()) << text;
        EXPECT_EQ(state.count(), 0u) << text;
    }
    // Without "historyId" the snapshot loads with none.
    const std::string noHistory =
        Json{{"messages", Json::array({summary("m", {}).toJson()})}}.dump();
    cache->storeSnapshot("gmail", std::span(reinterpret_cast<const std::uint8_t*>(noHistory.data()),
                                            noHistory.size()));
    GmailSyncState state(cache);
    state.load();
    EXPECT_FALSE(state.historyId());
    EXPECT_EQ(state.count(), 1u);
}

TEST_F(GmailSyncStateTest, KeepsTheNewestTwentyThousand) {
    GmailSyncState state(cache);
    std::vector<MessageSummary> all;
    // 20001 messages dated 1000 s to 21000 s; m0 is the oldest.
    for (int i = 0; i < 20001; ++i) {
        all.push_back(summary("m" + std::to_string(i), {"INBOX"}, 1000.0 + i));
    }
    state.store(all);
    state.save();
    // One over the cap: the oldest, m0, is dropped both in memory and in the written snapshot.
    EXPECT_EQ(state.count(), 20000u);
    EXPECT_TRUE(state.summaries({"m0"}).empty());
    EXPECT_EQ(state.summaries({"m1", "m20000"}).size(), 2u);
    const Json written = snapshotJson();
    ASSERT_EQ(written["messages"].size(), 20000u);
    for (const auto& element : written["messages"]) {
        ASSERT_NE(element["id"], "m0");
    }
}

TEST_F(GmailSyncStateTest, ConcurrentSavesLeaveTheNewestState) {
    GmailSyncState state(cache);
    std::vector<std::thread> writers;
    // Four threads each store and save 25 distinct ids, racing on the same state and cache.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                state.store({summary("t" + std::to_string(t) + "-" + std::to_string(i), {})});
                state.save();
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // One last save after all threads join. The snapshot must then hold all 100 ids, so no store
    // was lost.
    state.save();
    EXPECT_EQ(snapshotJson()["messages"].size(), 100u);
}

} // namespace
} // namespace qp
