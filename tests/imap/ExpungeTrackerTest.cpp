#include "imap/ExpungeTracker.hpp"

#include "imap/IMAPLimits.hpp"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace qp {
namespace {

// One answer as a server sends it: a FETCH for the message at a sequence
// number (positive) or an EXPUNGE of one (negative), in order; the answers
// that named a message removed after them.
struct Case {
    const char* name;
    std::vector<int> events;
    std::set<std::size_t> gone;
};

TEST(ExpungeTrackerTest, FindsTheAnswersWhoseMessageLeftAfterThem) {
    const std::vector<Case> cases = {
        {"no expunge", {3, 4, 5}, {}},
        // Stand-ins first, their EXPUNGEs at the end, each renumbering the
        // rest: 4 and 5 go (the second EXPUNGE 4 is the old 5).
        {"stand-ins, then their expunges", {3, 4, 5, 6, -4, -4}, {1, 2}},
        {"expunged from the top down", {3, 4, 5, 6, -5, -4}, {1, 2}},
        {"an expunge below shifts the rest", {10, 11, -2, -9}, {0}},
        {"an expunge before the answer", {-2, 2, 3}, {}},
        // Both answers named the same message, the second after a renumbering.
        {"between answers", {5, -3, 4, -4}, {0, 1}},
        {"a message not answered for", {1, 2, -7}, {}},
        {"the same message twice", {4, 4, -4}, {0, 1}},
        {"answers out of order", {9, 2, 5, -5, -2}, {1, 2}},
        {"nonsense numbers", {0, 3, -0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpungeTracker tracker;
        std::size_t index = 0;
        for (const int event : c.events) {
            if (event > 0) {
                tracker.answered(index++, event);
            } else {
                tracker.expunged(-event);
            }
        }
        EXPECT_EQ(tracker.goneAnswers(), c.gone);
    }
}

TEST(ExpungeTrackerTest, AFloodOfExpungesVoidsEveryAnswer) {
    ExpungeTracker tracker;
    tracker.answered(0, 1);
    tracker.answered(1, 2);
    // None of them names an answered message, but past the limit they are
    // no longer followed one by one.
    for (std::size_t i = 0; i <= IMAPLimits::maxTrackedExpunges; ++i) {
        tracker.expunged(1'000'000);
    }
    tracker.answered(2, 3);
    EXPECT_EQ(tracker.goneAnswers(), (std::set<std::size_t>{0, 1, 2}));

    ExpungeTracker within;
    within.answered(0, 1);
    for (std::size_t i = 0; i < IMAPLimits::maxTrackedExpunges; ++i) {
        within.expunged(1'000'000);
    }
    EXPECT_TRUE(within.goneAnswers().empty());
}

} // namespace
} // namespace qp
