/*
 * Maps each sequence number in one command's answer back to the number its message had before the
 * answer's first EXPUNGE, so a response and a later EXPUNGE of the same message meet on one
 * number. answered records responses, and expunged marks the matching ones as gone.
 */
#include "imap/ExpungeTracker.hpp"

#include "imap/IMAPLimits.hpp"

#include <algorithm>

namespace qp {

std::int64_t ExpungeTracker::original(std::int64_t sequence) const {
    // Below removed_[i] lie removed_[i] - 1 - i numbers still there, a count
    // that never falls as i grows: the message now at `sequence` sits above
    // every removed number with removed_[i] - i <= sequence.
    std::size_t low = 0;
    std::size_t high = removed_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (removed_[middle] - static_cast<std::int64_t>(middle) <= sequence) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // Example: with removed_ {3, 5}, sequence 3 passes only index 0 (3 - 0 <= 3, but 5 - 1 > 3),
    // so low is 1 and the original number is 4.
    return sequence + static_cast<std::int64_t>(low);
}

void ExpungeTracker::answered(std::size_t index, std::int64_t sequence) {
    if (flooded_) {
        gone_.insert(index);
        return;
    }
    if (sequence < 1) {
        return;
    }
    const std::int64_t number = original(sequence);
    // Answers normally arrive in ascending order, so expunged sorts them only when one did not.
    answersSorted_ = answersSorted_ && (answers_.empty() || answers_.back().first <= number);
    answers_.emplace_back(number, index);
}

void ExpungeTracker::expunged(std::int64_t sequence) {
    if (flooded_ || sequence < 1) {
        return;
    }
    // Once flooded, every response recorded so far and every later one counts as gone.
    if (removed_.size() >= IMAPLimits::maxTrackedExpunges) {
        flooded_ = true;
        for (const auto& answer : answers_) {
            gone_.insert(answer.second);
        }
        answers_.clear();
        removed_.clear();
        return;
    }
    const std::int64_t number = original(sequence);
    if (!answersSorted_) {
        std::sort(answers_.begin(), answers_.end());
        answersSorted_ = true;
    }
    // Every answer with that original number is marked gone before the number joins removed_,
    // which stays ascending.
    for (auto answer = std::lower_bound(answers_.begin(), answers_.end(),
                                        std::pair<std::int64_t, std::size_t>(number, 0));
         answer != answers_.end() && answer->first == number; ++answer) {
        gone_.insert(answer->second);
    }
    removed_.insert(std::upper_bound(removed_.begin(), removed_.end(), number), number);
}

} // namespace qp
