#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace qp {

// Follows one command's answer while EXPUNGE responses renumber the mailbox
// under it, and tells which of the responses it holds for messages (named by
// sequence number as they stood when each came) the same answer later
// reported expunged. A server answers a UID FETCH for a message another
// client has just removed with stand-in data and then its EXPUNGE; such a
// response must not count as the message.
//
// Cost: logarithmic per response, plus a move of the removed numbers per
// EXPUNGE; past IMAPLimits::maxTrackedExpunges EXPUNGEs every response of
// the answer counts as gone.
class ExpungeTracker {
public:
    // Response `index` of the answer concerns the message numbered
    // `sequence` now.
    void answered(std::size_t index, std::int64_t sequence);
    // The message numbered `sequence` now left the mailbox.
    void expunged(std::int64_t sequence);
    // Indexes of the responses whose message left after them.
    const std::set<std::size_t>& goneAnswers() const { return gone_; }
    bool empty() const { return removed_.empty(); }

private:
    // The number the message now at `sequence` had before the first
    // EXPUNGE of the answer.
    std::int64_t original(std::int64_t sequence) const;

    // Original numbers of the expunged messages, ascending.
    std::vector<std::int64_t> removed_;
    // (original number, response index) of every answered message.
    std::vector<std::pair<std::int64_t, std::size_t>> answers_;
    bool answersSorted_ = true;
    std::set<std::size_t> gone_;
    // Too many EXPUNGEs to follow: every answer counts as gone.
    bool flooded_ = false;
};

} // namespace qp
