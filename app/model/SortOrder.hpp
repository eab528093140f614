#pragma once

#include <vector>

namespace qp {

// The values the message table sorts by. The first six are the Sort By
// menu's fields; mailbox and size are sorted by their columns only.
enum class SortField { date, from, subject, unread, starred, attachments, mailbox, size };

// One comparator of the table's sort order.
struct SortComparator {
    SortField field = SortField::date;
    bool ascending = false;

    friend bool operator==(const SortComparator&, const SortComparator&) = default;
};

using SortOrder = std::vector<SortComparator>;

} // namespace qp
