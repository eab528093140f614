// How a page's UIDs are found: ESEARCH's one set, or windows below the next
// UID that are checked against what the server answers; and the page that
// is answered from the snapshot while the server is away.
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"
#include "net/NetworkError.hpp"

#include <gmock/gmock.h>
#include <limits>

namespace qp {
namespace {

using test::ProviderTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);

std::vector<std::string> ids(const MessagePage& page) {
    std::vector<std::string> found;
    for (const auto& message : page.messages) {
        found.push_back(message.id);
    }
    return found;
}

std::vector<std::string> inboxIDs(const std::vector<int>& uids) {
    std::vector<std::string> found;
    for (const int uid : uids) {
        found.push_back(std::to_string(uid) + ":INBOX");
    }
    return found;
}

class PageReadingTest : public ProviderTest {
protected:
    // Messages 1..count, then the UIDs in [first, last] expunged.
    void sparseInbox(int count, int first, int last) {
        appendNumbered("INBOX", count);
        server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "uid",
                         std::to_string(first) + ":" + std::to_string(last)});
    }

    struct Expected {
        std::vector<int> newest;
        std::int64_t total;
    };
    // The first page cold, then a new provider on the same cache (warm): both
    // must be exactly the newest messages.
    void checkColdAndWarm(std::int64_t size, const Expected& expected, bool searchesWarm) {
        for (const bool warm : {false, true}) {
            SCOPED_TRACE(warm ? "warm" : "cold");
            const std::size_t before = sent().size();
            auto provider = makeProvider();
            const auto page = provider->listMessages(inbox, std::nullopt, 0, size, false);
            EXPECT_THAT(ids(page), ElementsAreArray(inboxIDs(expected.newest)));
            EXPECT_EQ(page.total, expected.total);
            EXPECT_EQ(page.hasMore, expected.total > size);
            if (warm) {
                const auto lines = sent();
                EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(before), lines.end(),
                                        [](const std::string& line) {
                                            return line.find("BODY.PEEK") != std::string::npos;
                                        }),
                          0);
                EXPECT_EQ(sentCount("UID SEARCH", before) > 0, searchesWarm);
            }
            // The next page follows on exactly.
            const auto next = provider->listMessages(inbox, std::nullopt, size, size, false);
            if (!next.messages.empty()) {
                EXPECT_LT(std::stoll(next.messages.front().id),
                          std::stoll(page.messages.back().id));
            }
            EXPECT_EQ(next.total, expected.total);
        }
    }
    // Messages another client deleted leave the snapshot, also those below
    // the newest UIDs that a warm first page reads.
    void expectPrunedBelowTheWindow() {
        appendNumbered("INBOX", 60);
        {
            auto earlier = makeProvider();
            for (const std::int64_t offset : {0, 25, 50}) {
                earlier->listMessages(inbox, std::nullopt, offset, 25, false);
            }
        }
        ASSERT_EQ(snapshot().at("INBOX").messages.size(), 60u);
        server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "uid", "5:9,20"});

        const std::size_t before = sent().size();
        const auto page = makeProvider()->listMessages(inbox, std::nullopt, 0, 25, false);
        EXPECT_EQ(page.messages.size(), 25u);
        EXPECT_EQ(page.total, 54);
        EXPECT_EQ(sentCount("UID FETCH", before), 1u);
        std::vector<std::int64_t> kept;
        const auto boxes = snapshot();
        for (const auto& [uid, summary] : boxes.at("INBOX").messages) {
            kept.push_back(uid);
        }
        EXPECT_EQ(kept.size(), 54u);
        for (const std::int64_t uid : {5, 6, 7, 8, 9, 20}) {
            EXPECT_EQ(std::count(kept.begin(), kept.end(), uid), 0) << uid;
        }
    }
};

class WithoutESEARCHTest : public PageReadingTest {
protected:
    test::DovecotServer::Options options() const override {
        test::DovecotServer::Options o;
        o.esearch = false;
        return o;
    }
};

TEST_F(PageReadingTest, AMailboxWithGapsGetsExactlyItsNewestPage) {
    sparseInbox(60, 30, 55);
    checkColdAndWarm(10, {{60, 59, 58, 57, 56, 29, 28, 27, 26, 25}, 34}, false);
    // Cold, ESEARCH gave one compact set; warm, the windows found the page
    // but the mailbox sparse, so the next page searched at once.
    EXPECT_EQ(sentCount("UID SEARCH RETURN (ALL) ALL"), 2u);
}

TEST_F(WithoutESEARCHTest, AMailboxWithGapsGetsExactlyItsNewestPage) {
    sparseInbox(60, 30, 55);
    checkColdAndWarm(10, {{60, 59, 58, 57, 56, 29, 28, 27, 26, 25}, 34}, false);
    // Windows below the next UID, each checked by what came back; the warm
    // one also asks which cached summaries below it are still there. The
    // windows found the mailbox sparse, so the next page searches at once.
    EXPECT_THAT(sent(), ::testing::Contains("UID FETCH 43:* (UID FLAGS)"));
    EXPECT_THAT(sent(), ::testing::Contains("UID FETCH 15:29,43:* (UID FLAGS)"));
    EXPECT_EQ(sentCount("UID FETCH 25:42 (UID FLAGS)"), 2u);
    EXPECT_EQ(sentCount("UID SEARCH ALL"), 2u);
}

TEST_F(WithoutESEARCHTest, AWideGapEndsTheWindowsWithOneSearch) {
    sparseInbox(120, 6, 115);
    // Ten messages below UID 121: windows would read mostly gaps, so even a
    // page whose messages are all at the top searches at once.
    checkColdAndWarm(4, {{120, 119, 118, 117}, 10}, true);
    checkColdAndWarm(8, {{120, 119, 118, 117, 116, 5, 4, 3}, 10}, true);
    const auto lines = sent();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find(":* (UID FLAGS)") != std::string::npos;
                            }),
              0);
    EXPECT_GE(sentCount("UID SEARCH ALL"), 2u);
}

TEST_F(WithoutESEARCHTest, ANewUIDValidityStartsThePartlyReadListingAfresh) {
    appendNumbered("INBOX", 60);
    auto provider = makeProvider();
    ASSERT_THAT(ids(provider->listMessages(inbox, std::nullopt, 0, 10, false)),
                ElementsAreArray(inboxIDs({60, 59, 58, 57, 56, 55, 54, 53, 52, 51})));
    // The mailbox is rebuilt: its UIDs now name 40 messages, the old ones none.
    server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "uid", "41:60"});
    const std::int64_t oldValidity = snapshot().at("INBOX").uidValidity;
    server->setUIDValidity("INBOX", static_cast<std::uint32_t>(oldValidity + 1000));
    provider->listMessages(MailboxRef::system(Mailbox::sent), std::nullopt, 0, 10, false);

    const auto next = provider->listMessages(inbox, std::nullopt, 10, 10, false);
    EXPECT_THAT(ids(next), ElementsAreArray(inboxIDs({30, 29, 28, 27, 26, 25, 24, 23, 22, 21})));
    EXPECT_EQ(next.total, 40);
    EXPECT_EQ(snapshot().at("INBOX").uidValidity, oldValidity + 1000);
}

TEST_F(WithoutESEARCHTest, TheCountFollowsMessagesMovedAwayOnTheSameConnection) {
    appendNumbered("INBOX", 60);
    auto provider = makeProvider();
    EXPECT_EQ(provider->listMessages(inbox, std::nullopt, 0, 10, false).total, 60);
    provider->trash({"60:INBOX", "59:INBOX"});
    const auto page = provider->listMessages(inbox, std::nullopt, 0, 10, false);
    EXPECT_THAT(ids(page), ElementsAreArray(inboxIDs({58, 57, 56, 55, 54, 53, 52, 51, 50, 49})));
    EXPECT_EQ(page.total, 58);
}

TEST_F(PageReadingTest, AWarmFirstPageDropsSummariesDeletedElsewhereBelowIt) {
    expectPrunedBelowTheWindow();
}

TEST_F(WithoutESEARCHTest, AWarmFirstPageDropsSummariesDeletedElsewhereBelowIt) {
    expectPrunedBelowTheWindow();
}

TEST_F(PageReadingTest, PageEndsHoldAtTheLargestOffsets) {
    appendNumbered("INBOX", 3);
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t offset;
        std::int64_t limit;
        std::size_t count;
        bool hasMore;
    };
    const std::vector<Case> cases = {
        {big - 1, 100, 0, false}, {big, big, 0, false}, {0, big, 3, false},
        {1, big - 1, 2, false},   {2, 1, 1, false},     {0, 2, 2, true},
    };
    // Cold (one search) and warm (windows below the next UID).
    for (int run = 0; run < 2; ++run) {
        auto provider = makeProvider();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(run) + ": " + std::to_string(c.offset) + " " +
                         std::to_string(c.limit));
            const auto page = provider->listMessages(inbox, std::nullopt, c.offset, c.limit, false);
            EXPECT_EQ(page.messages.size(), c.count);
            EXPECT_EQ(page.hasMore, c.hasMore);
            EXPECT_EQ(page.total, 3);
        }
    }
}

TEST_F(PageReadingTest, OfflineTheSnapshotAnswersAndTheFailureStillComesBack) {
    appendNumbered("INBOX", 30);
    server->createMailbox("Projects");
    const ServerSettings s = settings();
    const std::string user = server->user();
    const std::string password = server->password();
    MessagePage online;
    std::vector<MailLabel> labels;
    {
        auto provider = makeProvider();
        online = provider->listMessages(inbox, std::nullopt, 0, 25, false);
        provider->listMessages(inbox, std::nullopt, 25, 25, false);
        labels = provider->listLabels();
        provider->setStarred(true, {"29:INBOX"});
    }
    ASSERT_THAT(labels, ElementsAre(MailLabel{"Projects", "Projects"}));
    server.reset(); // the server is down from here on

    IMAPProvider provider(Account(accountID, ProviderKind::imap, user, std::nullopt, s),
                          MailAuth::password(password), cache, recordingFactory());
    auto page = provider.listMessages(inbox, std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), 25u);
    EXPECT_EQ(ids(page), ids(online));
    EXPECT_EQ(page.messages.front(), online.messages.front());
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.total, 30);
    ASSERT_TRUE(page.offlineError);
    EXPECT_THROW(std::rethrow_exception(page.offlineError), NetworkError);

    // The same paging, refreshed or not, and Starred from the cached flags.
    page = provider.listMessages(inbox, std::nullopt, 25, 25, true);
    EXPECT_THAT(ids(page), ElementsAreArray(inboxIDs({5, 4, 3, 2, 1})));
    EXPECT_FALSE(page.hasMore);
    page = provider.listMessages(inbox, std::nullopt, std::numeric_limits<std::int64_t>::max(), 100,
                                 false);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_FALSE(page.hasMore);
    EXPECT_THAT(ids(provider.listMessages(MailboxRef::system(Mailbox::starred), std::nullopt, 0, 25,
                                          false)),
                ElementsAre("29:INBOX"));
    // Folders come from the last list.
    EXPECT_EQ(provider.listLabels(), labels);
    // A text search needs the server, and so does a mailbox never listed.
    EXPECT_THROW(provider.listMessages(inbox, std::string("Message"), 0, 25, false), NetworkError);
    EXPECT_THROW(provider.listMessages(MailboxRef::label(labels[0]), std::nullopt, 0, 25, false),
                 NetworkError);
}

TEST_F(PageReadingTest, OfflineThePagesShowTheLastKnownCountAndEveryCachedSummary) {
    appendNumbered("INBOX", 55);
    const ServerSettings s = settings();
    const std::string user = server->user();
    const std::string password = server->password();
    {
        auto provider = makeProvider();
        provider->listMessages(inbox, std::nullopt, 0, 25, true);
        provider->listMessages(inbox, std::nullopt, 25, 25, false);
        // The snapshot's page needs no connection, online or not.
        const std::size_t connections = connectionCount();
        const auto cached = provider->cachedPage(inbox, std::nullopt, 25, 25);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->messages.size(), 25u);
        EXPECT_EQ(cached->total, 55);
        EXPECT_EQ(connectionCount(), connections);
        EXPECT_FALSE(provider->cachedPage(inbox, std::string("Message"), 0, 25));
    }
    server.reset(); // the server is down from here on

    IMAPProvider provider(Account(accountID, ProviderKind::imap, user, std::nullopt, s),
                          MailAuth::password(password), cache, recordingFactory());
    struct Case {
        std::int64_t offset;
        std::size_t count;
        int newest;
        bool hasMore;
    };
    // 50 of the 55 are cached: every one of them can be paged to.
    for (const auto& c : std::vector<Case>{{0, 25, 55, true},
                                           {25, 25, 30, false},
                                           {10, 25, 45, true},
                                           {40, 10, 15, false},
                                           {50, 0, 0, false}}) {
        SCOPED_TRACE(c.offset);
        const auto page = provider.listMessages(inbox, std::nullopt, c.offset, 25, false);
        ASSERT_EQ(page.messages.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(page.messages.front().id, std::to_string(c.newest) + ":INBOX");
        }
        EXPECT_EQ(page.hasMore, c.hasMore);
        EXPECT_EQ(page.total, 55);
        EXPECT_TRUE(page.offlineError);
    }
    // The last page offline is the last one the snapshot can show.
    EXPECT_EQ(provider.lastPageOffset(inbox, std::nullopt, 25), 25);
    EXPECT_EQ(provider.lastPageOffset(inbox, std::nullopt, 100), 0);
}

} // namespace
} // namespace qp
