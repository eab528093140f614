// The store of Sent copies not yet filed: what is due when, what survives a
// restart, and what the user is told.
#include "imapprovider/SentCopies.hpp"

#include "storage/AESGCMCipher.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qp {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string kCopy = "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nFrom: a@example.test\r\n"
                          "Message-ID: <1f2e@example.test>\r\nSubject: Hi\r\n\r\n"
                          "Message-ID: <not-this@example.test>\r\n";

class SentCopiesTest : public ::testing::Test {
protected:
    std::shared_ptr<MailCache> cache() const {
        return std::make_shared<MailCache>(
            folder.path() / "account",
            std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 3)));
    }
    test::TempDir folder;
};

TEST_F(SentCopiesTest, MessageIDIsReadFromTheHeaderBlockOnly) {
    EXPECT_EQ(SentCopies::messageIDOf(kCopy), "<1f2e@example.test>");
    EXPECT_EQ(SentCopies::messageIDOf("message-id:\t<x@y>\r\n\r\n"), "<x@y>");
    EXPECT_EQ(SentCopies::messageIDOf("Subject: a\r\n\r\nMessage-ID: <x@y>\r\n"), "");
    EXPECT_EQ(SentCopies::messageIDOf(""), "");
}

// Kept across a restart with what was learnt about it; a refused copy is due
// once per run; the user hears of each state once.
TEST_F(SentCopiesTest, CopiesOutliveARestartAndRefusalsWaitForTheNextRun) {
    std::string waiting;
    std::string refused;
    {
        SentCopies copies(cache());
        waiting = copies.add("Waiting", kCopy);
        refused = copies.add("Refused", kCopy + "x");
        EXPECT_THAT(copies.takeNotices("a@example.test"), IsEmpty()) << "nothing tried yet";
        copies.attempting(waiting);
        copies.unreachable();
        copies.refused(refused, "NO [OVERQUOTA] Quota exceeded");
        ASSERT_THAT(copies.due(), SizeIs(1));
        EXPECT_EQ(copies.due()[0].id, waiting);
        const auto notices = copies.takeNotices("a@example.test");
        ASSERT_THAT(notices, SizeIs(2));
        EXPECT_THAT(notices[0], HasSubstr("\u201CWaiting\u201D was sent. Its copy"));
        EXPECT_THAT(notices[1], HasSubstr("refused its copy for the Sent folder: NO [OVERQUOTA]"));
        EXPECT_THAT(copies.takeNotices("a@example.test"), IsEmpty());
    }
    SentCopies again(cache());
    const auto due = again.due();
    ASSERT_THAT(due, SizeIs(2)) << "the refused one is tried again in the next run";
    EXPECT_TRUE(due[0].attempted);
    EXPECT_EQ(due[0].messageID, "<1f2e@example.test>");
    EXPECT_EQ(again.bytes(waiting), kCopy);
    EXPECT_EQ(again.bytes(refused), kCopy + "x");
    again.unreachable();
    EXPECT_THAT(again.takeNotices("a@example.test"), IsEmpty()) << "told in the earlier run";
    again.filed(waiting);
    again.filed(refused);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(again.bytes(waiting), std::nullopt);
    EXPECT_TRUE(SentCopies(cache()).empty());
}

// Two owners over one account's folder (an old provider still finishing its
// calls, and the one that replaced it): neither loses the other's copies from
// the index, and a copy one of them is filing is not the other's to file.
TEST_F(SentCopiesTest, OwnersOfOneFolderShareItsCopiesAndClaimEachOnce) {
    std::string second;
    std::string third;
    {
        SentCopies older(cache());
        SentCopies newer(cache());
        const auto first = older.add("First", kCopy);
        second = newer.add("Second", kCopy + "2");
        third = older.add("Third", kCopy + "3");
        ASSERT_THAT(newer.due(), SizeIs(3));
        {
            auto claim = newer.claim(first);
            ASSERT_TRUE(claim);
            EXPECT_FALSE(older.claim(first)) << "being filed by the other";
            EXPECT_FALSE(newer.claim(first)) << "one claim at a time";
            EXPECT_THAT(older.due(), SizeIs(2));
            older.unreachable();
            EXPECT_THAT(older.takeNotices("a@example.test"), SizeIs(2))
                << "the copy the other files is not this one's to report";
            EXPECT_THAT(newer.due(), SizeIs(3));
            newer.attempting(first);
        }
        {
            // Given up unfiled: the other takes it over with what was learnt.
            auto claim = older.claim(first);
            ASSERT_TRUE(claim);
            EXPECT_TRUE(claim.copy().attempted);
            older.filed(first);
        }
        EXPECT_FALSE(newer.claim(first)) << "filed by the other";
        EXPECT_EQ(newer.bytes(first), std::nullopt);
        EXPECT_EQ(newer.bytes(second), kCopy + "2");
    }
    // What a restart finds: every copy not filed, from both owners.
    SentCopies restarted(cache());
    const auto due = restarted.due();
    ASSERT_THAT(due, SizeIs(2));
    EXPECT_EQ(due[0].id, second);
    EXPECT_EQ(due[1].id, third);
    EXPECT_EQ(restarted.bytes(third), kCopy + "3");
}

// A server that drops the connection on one copy does not fail every turn:
// after the limit the copy waits for the next run, and the user is told.
TEST_F(SentCopiesTest, ACopyThatKeepsLosingTheConnectionWaitsForTheNextRun) {
    SentCopies copies(nullptr);
    const auto id = copies.add("Big", kCopy);
    for (int i = 1; i < SentCopies::appendLossLimit; ++i) {
        copies.appendLost(id);
        EXPECT_THAT(copies.due(), SizeIs(1)) << i;
    }
    copies.appendLost(id);
    EXPECT_THAT(copies.due(), IsEmpty());
    EXPECT_EQ(copies.bytes(id), kCopy) << "kept, in memory without a cache";
    const auto notices = copies.takeNotices("a@example.test");
    ASSERT_THAT(notices, SizeIs(1));
    EXPECT_THAT(notices[0], HasSubstr("closed the connection"));
}

// A cache that cannot write (a full disk, a folder that is not one) does not
// lose the copy: it is still filed in this run.
TEST_F(SentCopiesTest, ACopyTheCacheCannotWriteIsKeptInMemory) {
    const auto blocker = folder.path() / "blocker";
    { std::ofstream(blocker) << "not a folder"; }
    SentCopies copies(std::make_shared<MailCache>(
        blocker / "account", std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 3))));
    const auto id = copies.add("Kept", kCopy);
    ASSERT_THAT(copies.due(), SizeIs(1));
    EXPECT_EQ(copies.bytes(id), kCopy);
    copies.filed(id);
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(copies.bytes(id), std::nullopt);
}

} // namespace
} // namespace qp
