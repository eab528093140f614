#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// A set of message UIDs held as runs of consecutive numbers: a listing of
// 100,000 messages in a mailbox without gaps is one run, not 100,000 numbers.
// UIDs are positive; adding one that is already there changes nothing.
class UIDRanges {
public:
    struct Run {
        std::int64_t first = 0;
        std::int64_t last = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };

    UIDRanges() = default;
    // Any order; duplicates and overlaps merge.
    explicit UIDRanges(const std::vector<std::int64_t>& uids);

    // Cheapest in ascending order; out of order costs a search and an insert.
    // UIDs below 1 are ignored.
    void add(std::int64_t uid) { addRun(uid, uid); }
    void addRun(std::int64_t first, std::int64_t last);
    void add(const UIDRanges& other);

    std::int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool contains(std::int64_t uid) const;
    // None when empty.
    std::optional<std::int64_t> smallest() const;
    // At most `count` UIDs, largest first, after skipping the `skip` largest.
    // Saturates instead of overflowing for any skip and count.
    std::vector<std::int64_t> newest(std::int64_t skip, std::int64_t count) const;
    // The UIDs from first to last, both included.
    UIDRanges between(std::int64_t first, std::int64_t last) const;
    // These UIDs less those of `other`.
    UIDRanges without(const UIDRanges& other) const;
    // Ascending, merged.
    const std::vector<Run>& runs() const { return runs_; }

    // A sequence set of UIDs as ESEARCH's ALL gives it ("1:4,7,9:12"; a range
    // may run downward). None when it is not one ("*" included: a set
    // returned by a server names real UIDs).
    static std::optional<UIDRanges> parseSet(std::string_view set);
    // The numbers of a SEARCH answer's raw text ("2 84 882"), read in place;
    // anything that is not a number (a "(MODSEQ 9)" list) is skipped.
    static UIDRanges parseNumbers(std::string_view text);
    // "1:4,7,9:12".
    std::string toSet() const;

    friend bool operator==(const UIDRanges& a, const UIDRanges& b) { return a.runs() == b.runs(); }

private:
    // Runs appended in any order become sorted and merged (one sort: what a
    // server sends in order is left as it is).
    void normalize();

    std::vector<Run> runs_;
    std::int64_t size_ = 0;
};

} // namespace qp
