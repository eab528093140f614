/*
 * Holds a UID set as ascending, merged runs in runs_, with size_ holding their total count. Each
 * change either takes a fast path that updates runs_ and size_ together, or appends runs and calls
 * normalize. normalize sorts, merges and recounts. The queries rely on the runs being ascending
 * and separated by gaps: contains uses a binary search, and between, newest and without each make
 * one sweep. parseSet and parseNumbers read server text through readUID, which accepts only 1 to
 * maxUID.
 */
#include "imap/UIDRanges.hpp"

#include <algorithm>

namespace qp {

namespace {

// UIDs are 32-bit (RFC 3501's nz-number); anything larger is not one, and
// keeping to it leaves every count far from overflow.
constexpr std::int64_t maxUID = 4'294'967'295;

bool isDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// A UID in decimal: digits only, 1 to maxUID.
std::optional<std::int64_t> readUID(std::string_view digits) {
    // More than 10 digits cannot be a 32-bit UID. The cap also keeps value * 10 well inside int64.
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char byte : digits) {
        if (!isDigit(byte)) {
            return std::nullopt;
        }
        value = value * 10 + (byte - '0');
    }
    if (value < 1 || value > maxUID) {
        return std::nullopt;
    }
    return value;
}

} // namespace

UIDRanges::UIDRanges(const std::vector<std::int64_t>& uids) {
    for (const std::int64_t uid : uids) {
        // UIDs outside 1 to maxUID are dropped without notice.
        if (uid >= 1 && uid <= maxUID) {
            runs_.push_back({uid, uid});
        }
    }
    normalize();
}

void UIDRanges::addRun(std::int64_t first, std::int64_t last) {
    if (first > last) {
        std::swap(first, last);
    }
    // After clamping, a run lying wholly outside 1 to maxUID leaves the set unchanged.
    first = std::max<std::int64_t>(first, 1);
    last = std::min(last, maxUID);
    if (first > last) {
        return;
    }
    // The fast path applies when the new run starts past the last run with a gap. The + 1 lets
    // touching runs merge: with a last run of 1:5, adding 6 skips this branch and extends that run
    // to 1:6.
    if (runs_.empty() || first > runs_.back().last + 1) {
        runs_.push_back({first, last});
        size_ += last - first + 1;
        return;
    }
    // The new run starts inside the last run or just after it. size_ grows only by the part that
    // is new.
    if (first >= runs_.back().first) {
        Run& back = runs_.back();
        if (last > back.last) {
            size_ += last - back.last;
            back.last = last;
        }
        return;
    }
    // The new run starts before the last run, so it may overlap earlier runs; normalize re-sorts
    // and merges.
    runs_.push_back({first, last});
    normalize();
}

void UIDRanges::add(const UIDRanges& other) {
    // Copying avoids a sort when this set is empty.
    if (runs_.empty()) {
        *this = other;
        return;
    }
    if (other.runs_.empty()) {
        return;
    }
    runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
    normalize();
}

void UIDRanges::normalize() {
    // The is_sorted check skips the sort for runs that are already in order.
    if (!std::is_sorted(runs_.begin(), runs_.end(),
                        [](const Run& a, const Run& b) { return a.first < b.first; })) {
        std::sort(runs_.begin(), runs_.end(),
                  [](const Run& a, const Run& b) { return a.first < b.first; });
    }
    std::vector<Run> merged;
    merged.reserve(runs_.size());
    size_ = 0;
    for (const Run& run : runs_) {
        // Overlapping and touching runs merge: 1:3 with 4:6 becomes 1:6, and 1:5 with 3:4 stays
        // 1:5.
        if (!merged.empty() && run.first <= merged.back().last + 1) {
            merged.back().last = std::max(merged.back().last, run.last);
            continue;
        }
        merged.push_back(run);
    }
    for (const Run& run : merged) {
        size_ += run.last - run.first + 1;
    }
    merged.shrink_to_fit();
    runs_ = std::move(merged);
}

bool UIDRanges::contains(std::int64_t uid) const {
    // Finds the first run that starts after uid. Only the run just before it can contain uid.
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), uid,
                         [](std::int64_t value, const Run& run) { return value < run.first; });
    return after != runs_.begin() && uid <= std::prev(after)->last;
}

UIDRanges UIDRanges::between(std::int64_t first, std::int64_t last) const {
    UIDRanges result;
    const auto from =
        std::upper_bound(runs_.begin(), runs_.end(), first,
                         [](std::int64_t value, const Run& run) { return value < run.first; });
    // Steps back one run, because the run starting at or before first may still reach into the
    // range. For example, with runs 1:5 and 10:20, between(3, 12) gives 3:5 and 10:12.
    for (auto run = from == runs_.begin() ? from : std::prev(from); run != runs_.end(); ++run) {
        if (run->first > last) {
            break;
        }
        const std::int64_t low = std::max(run->first, first);
        const std::int64_t high = std::min(run->last, last);
        if (low <= high) {
            result.addRun(low, high);
        }
    }
    return result;
}

UIDRanges UIDRanges::without(const UIDRanges& other) const {
    UIDRanges result;
    // Both lists are ascending, so cut only ever moves forward and the whole pass is a single
    // sweep. For example, 1:10 without 3:4 and 8:12 gives 1:2 and 5:7.
    auto cut = other.runs_.begin();
    for (const Run& run : runs_) {
        std::int64_t first = run.first;
        while (cut != other.runs_.end() && cut->last < first) {
            ++cut;
        }
        for (auto next = cut; next != other.runs_.end() && next->first <= run.last; ++next) {
            if (next->first > first) {
                result.addRun(first, next->first - 1);
            }
            // The max keeps first from moving backward when the cut runs overlap each other.
            first = std::max(first, next->last + 1);
        }
        if (first <= run.last) {
            result.addRun(first, run.last);
        }
    }
    return result;
}

std::optional<std::int64_t> UIDRanges::smallest() const {
    if (runs_.empty()) {
        return std::nullopt;
    }
    return runs_.front().first;
}

std::vector<std::int64_t> UIDRanges::newest(std::int64_t skip, std::int64_t count) const {
    skip = std::max<std::int64_t>(skip, 0);
    count = std::max<std::int64_t>(count, 0);
    // When skip reaches past every UID, or count is zero, the result is empty. taken is then at
    // most size_ - skip, which is what keeps the counts from overflowing.
    if (skip >= size_ || count == 0) {
        return {};
    }
    const std::int64_t taken = std::min(count, size_ - skip);
    std::vector<std::int64_t> uids;
    uids.reserve(static_cast<std::size_t>(taken));
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        const std::int64_t length = run->last - run->first + 1;
        if (skip >= length) {
            skip -= length;
            continue;
        }
        // Walks from the largest run down. For example, runs 1:3 and 10:12 with skip 2 and count 3
        // give 10, 3, 2.
        for (std::int64_t uid = run->last - skip; uid >= run->first; --uid) {
            uids.push_back(uid);
            if (static_cast<std::int64_t>(uids.size()) == taken) {
                return uids;
            }
        }
        skip = 0;
    }
    return uids;
}

std::optional<UIDRanges> UIDRanges::parseSet(std::string_view set) {
    UIDRanges ranges;
    std::size_t start = 0;
    // The <= makes the piece after the last comma get read as well. An empty set or a trailing
    // comma therefore yields an empty piece and fails.
    while (start <= set.size()) {
        const std::size_t comma = std::min(set.find(',', start), set.size());
        const std::string_view piece = set.substr(start, comma - start);
        const std::size_t colon = piece.find(':');
        const auto first = readUID(piece.substr(0, colon));
        const auto last =
            colon == std::string_view::npos ? first : readUID(piece.substr(colon + 1));
        if (!first || !last) {
            return std::nullopt;
        }
        // A downward range such as "9:7" is stored as 7:9.
        ranges.runs_.push_back({std::min(*first, *last), std::max(*first, *last)});
        start = comma + 1;
    }
    ranges.normalize();
    return ranges;
}

UIDRanges UIDRanges::parseNumbers(std::string_view text) {
    UIDRanges ranges;
    bool ordered = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const char byte = text[at];
        if (byte == ' ' || byte == '\r' || byte == '\n') {
            ++at;
            continue;
        }
        // Skips a parenthesized list and any lists nested inside it. A '(' that is never closed
        // makes the skip run to the end of the text.
        if (byte == '(') {
            int depth = 0;
            for (; at < text.size(); ++at) {
                depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            ++at;
            continue;
        }
        // A token ends at a space, CR, LF or '('. Tokens that are not UIDs, such as "SEARCH", are
        // passed over.
        const std::size_t end = std::min(text.find_first_of(" \r\n(", at), text.size());
        if (const auto uid = readUID(text.substr(at, end - at))) {
            // Each number one past the last run extends that run, so "2 3 4 9" becomes 2:4 and 9.
            if (!ranges.runs_.empty() && *uid == ranges.runs_.back().last + 1) {
                ranges.runs_.back().last = *uid;
            } else {
                // A number that repeats or goes down clears ordered, and the set is then
                // normalized at the end.
                ordered = ordered && (ranges.runs_.empty() || *uid > ranges.runs_.back().last);
                ranges.runs_.push_back({*uid, *uid});
            }
        }
        at = end;
    }
    // Numbers that kept rising are already sorted with gaps between runs, so only size_ needs to
    // be counted.
    if (ordered) {
        for (const Run& run : ranges.runs_) {
            ranges.size_ += run.last - run.first + 1;
        }
        ranges.runs_.shrink_to_fit();
    } else {
        ranges.normalize();
    }
    return ranges;
}

std::string UIDRanges::toSet() const {
    std::string set;
    for (const Run& run : runs_) {
        if (!set.empty()) {
            set += ',';
        }
        set += std::to_string(run.first);
        // A run of one UID is written without a colon, as in "7".
        if (run.last != run.first) {
            set += ':' + std::to_string(run.last);
        }
    }
    return set;
}

} // namespace qp
