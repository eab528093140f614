// Another client removes messages between the first page and the next, as a
// second mail program or a phone does, and new mail may arrive meanwhile: the
// next page, read from the listing kept since the first, is either the run
// below the first page or the mailbox's second page as it stands now. Never a message twice, never
// the server's stand-in for a removed message (no sender, dated 1970), never a short page while
// older messages exist, and nothing of the kind in the snapshot.
#include "imapprovider_dovecot/ProviderFixture.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <set>

namespace qp {
namespace {

using test::ProviderTest;

constexpr int messages = 60;
constexpr std::int64_t pageSize = 25;

struct Case {
    const char* name;
    // UID ranges the other client removes, both ends included.
    std::vector<std::pair<int, int>> removed;
    // A provider before this one listed pages 1 and 2 into the snapshot.
    bool warm;
    // Rows the other client removes too, counted from the newest as page 1
    // showed them (0 is its first row).
    std::vector<int> removedRows = {};
    // Messages that arrive after the removal.
    int arrivals = 0;
    // Only every fourth UID is a message (the others were removed before
    // page 1), so the listing comes from a search, not from windows.
    bool sparse = false;
};

constexpr int sparseStep = 4;

std::int64_t uidOf(const MessageSummary& message) {
    return std::stoll(message.id);
}

class ExpungedElsewhereTest : public ProviderTest, public ::testing::WithParamInterface<bool> {
protected:
    test::DovecotServer::Options options() const override {
        test::DovecotServer::Options o;
        o.esearch = GetParam();
        return o;
    }

    // Its connection closes with it: a recorded one would stay open until the
    // test ends, and a table of cases would run into the server's limit of
    // connections per user.
    std::unique_ptr<IMAPProvider> unrecordedProvider() {
        return std::make_unique<IMAPProvider>(
            account(settings()), MailAuth::password(server->password()), cache, realFactory);
    }

    // A second session of the test's own removes the messages for good.
    void removeElsewhere(const std::string& mailbox, const std::vector<std::int64_t>& uids) {
        auto other =
            IMAPClient::connect(settings(), MailAuth::password(server->password()), realFactory);
        other->select(mailbox);
        other->expunge(uids);
        other->close();
    }

    // Every summary names a real message: its own subject, a sender, a date
    // of this century.
    static void expectReal(const MessageSummary& message) {
        SCOPED_TRACE(message.id);
        EXPECT_EQ(message.subject, "Message " + std::to_string(uidOf(message)));
        EXPECT_TRUE(message.from.has_value());
        EXPECT_GT(message.date.unixTime(), 1'700'000'000.0);
        EXPECT_GT(message.size, 0);
    }

    // Page 1 with a refresh, another client removes messages, then page 2
    // without a refresh, in a folder of its own.
    void check(const Case& c, const std::string& folder) {
        SCOPED_TRACE(c.name);
        server->createMailbox(folder);
        const int step = c.sparse ? sparseStep : 1;
        appendNumbered(folder, messages * step);
        std::vector<std::int64_t> listed; // newest first
        std::vector<std::int64_t> gaps;
        for (int uid = messages * step; uid >= 1; --uid) {
            (uid % step == 0 ? listed : gaps).push_back(uid);
        }
        if (!gaps.empty()) {
            removeElsewhere(folder, gaps);
        }
        const MailboxRef ref = MailboxRef::label(MailLabel{folder, folder});
        if (c.warm) {
            auto earlier = unrecordedProvider();
            earlier->listMessages(ref, std::nullopt, 0, pageSize, true);
            earlier->listMessages(ref, std::nullopt, pageSize, pageSize, false);
        }

        // The app's road: page 1 with a refresh, page 2 without.
        auto provider = unrecordedProvider();
        const auto first = provider->listMessages(ref, std::nullopt, 0, pageSize, true);
        ASSERT_EQ(first.messages.size(), static_cast<std::size_t>(pageSize));
        std::set<std::int64_t> gone;
        for (const auto& [low, high] : c.removed) {
            for (int uid = low; uid <= high; ++uid) {
                gone.insert(uid);
            }
        }
        for (const int row : c.removedRows) {
            gone.insert(listed.at(static_cast<std::size_t>(row)));
        }
        removeElsewhere(folder, std::vector<std::int64_t>(gone.begin(), gone.end()));
        const int firstArrival = messages * step + 1;
        if (c.arrivals > 0) {
            appendNumbered(folder, c.arrivals, firstArrival);
        }
        const auto second = provider->listMessages(ref, std::nullopt, pageSize, pageSize, false);

        // The mailbox as it stands now, newest first.
        std::vector<std::int64_t> left;
        for (int uid = firstArrival + c.arrivals - 1; uid >= firstArrival; --uid) {
            left.push_back(uid);
        }
        for (const std::int64_t uid : listed) {
            if (gone.count(uid) == 0) {
                left.push_back(uid);
            }
        }
        const std::int64_t lowestShown = uidOf(first.messages.back());
        std::vector<std::int64_t> below;
        std::int64_t belowCount = 0;
        for (const std::int64_t uid : left) {
            if (uid < lowestShown) {
                ++belowCount;
                if (below.size() < static_cast<std::size_t>(pageSize)) {
                    below.push_back(uid);
                }
            }
        }
        const std::vector<std::int64_t> current(
            left.begin() + std::min<std::ptrdiff_t>(pageSize, std::ssize(left)),
            left.begin() + std::min<std::ptrdiff_t>(2 * pageSize, std::ssize(left)));
        std::vector<std::int64_t> shown;
        for (const auto& message : second.messages) {
            expectReal(message);
            shown.push_back(uidOf(message));
        }
        EXPECT_TRUE(shown == below || shown == current)
            << ::testing::PrintToString(shown) << " is neither " << ::testing::PrintToString(below)
            << " nor " << ::testing::PrintToString(current);
        for (const auto& message : first.messages) {
            EXPECT_EQ(std::count(shown.begin(), shown.end(), uidOf(message)), 0) << message.id;
        }
        // The listing kept since page 1 counts no arrival; what follows the
        // page is what lies below it.
        EXPECT_EQ(second.total, std::ssize(left) - c.arrivals);
        EXPECT_EQ(second.hasMore,
                  shown == below ? pageSize < belowCount : 2 * pageSize < std::ssize(left));

        // The snapshot holds real messages only, none of the removed ones.
        const auto boxes = snapshot();
        for (const auto& [uid, message] : boxes.at(folder).messages) {
            EXPECT_EQ(gone.count(uid), 0u) << uid;
            expectReal(message);
        }
    }
};

TEST_P(ExpungedElsewhereTest, TheNextPageFollowsOnWithRealMessagesOnly) {
    const std::vector<Case> cases = {
        {"around page 2", {{34, 37}, {10, 12}}, false},
        {"inside page 2", {{20, 20}, {25, 28}}, false},
        {"all of page 2", {{11, 35}}, false},
        {"in page 1", {{40, 45}, {58, 58}}, false},
        {"page 2 and all below", {{1, 35}}, false},
        {"across pages 1 and 2", {{30, 50}}, false},
        {"end of page 1, start of page 2, arrivals", {}, false, {24, 25, 26, 27}, 2},
        {"end of page 1, start of page 2, arrivals, sparse", {}, false, {24, 25, 26, 27}, 2, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        check(cases[i], "Case" + std::to_string(i));
    }
}

// The snapshot already holds page 2: its flags are read, not its headers.
TEST_P(ExpungedElsewhereTest, ACachedNextPageFollowsOnWithRealMessagesOnly) {
    const std::vector<Case> cases = {
        {"around page 2", {{34, 37}, {10, 12}}, true},
        {"inside page 2", {{20, 20}, {25, 28}}, true},
        {"all of page 2", {{11, 35}}, true},
        {"across pages 1 and 2", {{30, 50}}, true},
        {"end of page 1, start of page 2, arrivals", {}, true, {24, 25, 26, 27}, 2},
        {"end of page 1, start of page 2, arrivals, sparse", {}, true, {24, 25, 26, 27}, 2, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        check(cases[i], "Case" + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ExpungedElsewhereTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "WithESEARCH" : "WithoutESEARCH";
                         });

} // namespace
} // namespace qp
