#pragma once

#include "app/model/SortOrder.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qp::sortfields {

// The fields of the Sort By menu, in menu order.
inline constexpr std::array<SortField, 6> allCases{SortField::date,    SortField::from,
                                                   SortField::subject, SortField::unread,
                                                   SortField::starred, SortField::attachments};

// "date", "from", …; the columns-only values have raw values too ("mailbox", "size").
std::string rawValue(SortField field);
// Exact match of one of the six menu fields' raw values; none otherwise.
std::optional<SortField> fromRaw(std::string_view raw);
// "Date", "From", "Subject", "Unread", "Starred", "Attachments".
std::string title(SortField field);

SortComparator comparator(SortField field, bool ascending);

// The menu field whose value the comparator sorts by; date for none and for a
// column that is no menu field (Mailbox, Size).
SortField sortFieldForComparator(const std::optional<SortComparator>& comparator);

// What the menu shows as checked.
SortField currentField(const SortOrder& order);
bool currentAscending(const SortOrder& order);

// The one-comparator orders the menu writes: the chosen field keeps the
// current direction (descending for an empty order), the chosen direction
// keeps the current field.
SortOrder choosingField(const SortOrder& order, SortField field);
SortOrder choosingDirection(const SortOrder& order, bool ascending);

} // namespace qp::sortfields
