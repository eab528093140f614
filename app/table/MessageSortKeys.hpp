#pragma once

#include "app/model/SortOrder.hpp"
#include "model/MessageSummary.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qp {

// The values one row sorts by, computed once per row so that a sort or a key
// press never normalizes text again. Text is kept as NFC in UTF-8, whose byte
// order is code point order (QString::compare would compare UTF-16 units and
// put U+1F600 before U+FF5E).
struct MessageSortKeys {
    double date = 0;
    std::string sender; // senderSortKey, NFC
    std::string subject;
    std::string mailbox;
    std::int64_t size = 0;
    int unread = 0;
    int starred = 0;
    int attachments = 0;

    static MessageSortKeys of(const MessageSummary& message);
};

// Text in canonical composition (NFC), UTF-8.
std::string canonicalText(const std::string& text);

// <0, 0 or >0 by one comparator (its direction applied).
int compareSortKeys(const MessageSortKeys& a, const MessageSortKeys& b,
                    const SortComparator& comparator);

// The positions of `keys` in sorted order: the comparators in turn, rows equal
// under all of them keep their given order.
std::vector<std::size_t> sortedPositions(const std::vector<MessageSortKeys>& keys,
                                         const SortOrder& order);

} // namespace qp
