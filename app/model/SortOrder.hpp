#pragma once

#include <vector>

namespace qp {

// The message table's sort fields.
enum class SortField { date, from, subject, unread, starred, attachments };

// One comparator of the table's sort order.
struct SortComparator {
    SortField field = SortField::date;
    bool ascending = false;

    friend bool operator==(const SortComparator&, const SortComparator&) = default;
};

using SortOrder = std::vector<SortComparator>;

} // namespace qp
