/*
 * Checks UIDRanges, a UID set held as sorted, merged runs. The tests parse IMAP sequence sets and
 * space-separated number lists, render them back with toSet, and cover counting, membership,
 * newest-first slicing, restriction to a range, and set difference.
 */
#include "imap/UIDRanges.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace qp {
namespace {

using UIDs = std::vector<std::int64_t>;

TEST(UIDRangesTest, SetsAndNumbersReadAsMergedRuns) {
    struct Case {
        std::string text;
        bool isSet;
        std::optional<std::string> set; // none: refused
        std::int64_t size;
    };
    // parseSet sorts items, turns "12:9" into "9:12" and merges overlaps. It refuses 0, values
    // above 4294967295, "*", empty items and empty text. parseNumbers skips tokens that are not
    // in-range positive integers, including "+3", "-1" and numbers inside (nested) parentheses.
    // For empty text it gives an empty set rather than nothing.
    const std::vector<Case> cases = {
        {"1:100000", true, "1:100000", 100000},
        {"7,3:5,9,4", true, "3:5,7,9", 5},
        {"12:9", true, "9:12", 4},
        {"1:4,3:8,10", true, "1:8,10", 9},
        {"4294967295", true, "4294967295", 1},
        {"4294967296", true, std::nullopt, 0},
        {"0:3", true, std::nullopt, 0},
        {"1:*", true, std::nullopt, 0},
        {"1,,2", true, std::nullopt, 0},
        {"", true, std::nullopt, 0},
        {"2 84 882", false, "2,84,882", 3},
        {"1 2 3 5 6", false, "1:3,5:6", 5},
        {"9 8 7 1 1 2", false, "1:2,7:9", 5},
        {"5 x (MODSEQ 9) 6 (1 (2)) 7", false, "5:7", 3},
        {"0 -1 4294967296 +3 12", false, "12", 1},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ranges =
            c.isSet ? UIDRanges::parseSet(c.text) : std::optional(UIDRanges::parseNumbers(c.text));
        ASSERT_EQ(ranges.has_value(), c.set.has_value());
        if (ranges) {
            EXPECT_EQ(ranges->toSet(), *c.set);
            EXPECT_EQ(ranges->size(), c.size);
        }
    }
    // A mailbox without gaps is one run however large it is.
    std::string numbers;
    // Builds 100000 consecutive UIDs, which must collapse into a single run.
    for (int uid = 1; uid <= 100000; ++uid) {
        numbers += std::to_string(uid) + " ";
    }
    EXPECT_EQ(UIDRanges::parseNumbers(numbers).runs().size(), 1u);
}

TEST(UIDRangesTest, NewestSlicesRunLargestFirstWithoutOverflow) {
    const auto ranges = *UIDRanges::parseSet("1:3,10:12,20");
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // newest(skip, count) walks down from the largest UID. For example, skip 2 and count 3 pass
    // over 20 and 12 and give 11, 10, 3. A skip past the end gives nothing, huge skip plus count
    // must not overflow, a negative skip acts as 0, and count 0 gives nothing.
    const std::vector<std::tuple<std::int64_t, std::int64_t, UIDs>> cases = {
        {0, 3, {20, 12, 11}},
        {2, 3, {11, 10, 3}},
        {4, 100, {3, 2, 1}},
        {7, 5, {}},
        {0, big, {20, 12, 11, 10, 3, 2, 1}},
        {big, big, {}},
        {big - 1, 1, {}},
        {-5, 1, {20}},
        {0, 0, {}},
    };
    for (const auto& [skip, count, expected] : cases) {
        SCOPED_TRACE(std::to_string(skip) + " " + std::to_string(count));
        EXPECT_EQ(ranges.newest(skip, count), expected);
    }
}

TEST(UIDRangesTest, AddingInAnyOrderKeepsOneSortedSet) {
    UIDRanges ranges;
    // The repeated 7 is absorbed, and addRun accepts its bounds in reverse order.
    for (const std::int64_t uid : {5, 6, 7, 1, 3, 2, 7, 9}) {
        ranges.add(uid);
    }
    ranges.addRun(12, 10);
    ranges.add(*UIDRanges::parseSet("8,20:21"));
    // 5:7, 8, 9 and 10:12 merge into 5:12, so the size is 3 + 8 + 2 = 13.
    EXPECT_EQ(ranges.toSet(), "1:3,5:12,20:21");
    EXPECT_EQ(ranges.size(), 13);
    EXPECT_EQ(ranges.smallest(), 1);
    for (const std::int64_t uid : {1, 3, 5, 12, 20, 21}) {
        EXPECT_TRUE(ranges.contains(uid)) << uid;
    }
    for (const std::int64_t uid : {0, 4, 13, 19, 22, -1}) {
        EXPECT_FALSE(ranges.contains(uid)) << uid;
    }
    // Building from an unsorted, descending vector gives an equal set.
    EXPECT_EQ(ranges, UIDRanges(UIDs{21, 20, 12, 11, 10, 9, 8, 7, 6, 5, 3, 2, 1}));
    EXPECT_EQ(UIDRanges().smallest(), std::nullopt);
}

TEST(UIDRangesTest, SlicesAndDifferencesKeepExactlyTheirUIDs) {
    const UIDRanges ranges = *UIDRanges::parseSet("1:3,5:12,20:21");
    struct Slice {
        std::int64_t first;
        std::int64_t last;
        const char* set;
    };
    // between keeps the UIDs inside the inclusive bounds. Bounds may fall in gaps, and reversed
    // bounds give an empty set.
    for (const auto& c : std::vector<Slice>{{4, 4, ""},
                                            {3, 5, "3,5"},
                                            {6, 30, "6:12,20:21"},
                                            {13, 19, ""},
                                            {0, 2, "1:2"},
                                            {21, 4294967295, "21"},
                                            {9, 8, ""}}) {
        EXPECT_EQ(ranges.between(c.first, c.last).toSet(), c.set) << c.first << ":" << c.last;
    }
    struct Difference {
        const char* removed;
        const char* left;
    };
    for (const auto& c : std::vector<Difference>{{"4", "1:3,5:12,20:21"},
                                                 {"1:21", ""},
                                                 {"2,6:7,12", "1,3,5,8:11,20:21"},
                                                 {"3:5,21:30", "1:2,6:12,20"},
                                                 {"11:20", "1:3,5:10,21"}}) {
        const UIDRanges left = ranges.without(*UIDRanges::parseSet(c.removed));
        EXPECT_EQ(left.toSet(), c.left) << c.removed;
        // parseSet("") is refused, so value_or supplies the empty set for the "1:21" case.
        EXPECT_EQ(left.size(), UIDRanges::parseSet(c.left).value_or(UIDRanges{}).size());
    }
    EXPECT_EQ(ranges.without(UIDRanges{}), ranges);
}

} // namespace
} // namespace qp
