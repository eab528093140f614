/*
 * Maps each SortField to the raw string and the title it is stored and shown by, and turns a
 * SortOrder into the single field and direction the Sort By menu checks, and back. Raw values
 * cover all eight fields, while fromRaw and the menu helpers search only the six in allCases.
 */
#include "SortFields.hpp"

#include <algorithm>

namespace qp::sortfields {

std::string rawValue(SortField field) {
    switch (field) {
    case SortField::date:
        return "date";
    case SortField::from:
        return "from";
    case SortField::subject:
        return "subject";
    case SortField::unread:
        return "unread";
    case SortField::starred:
        return "starred";
    case SortField::attachments:
        return "attachments";
    case SortField::mailbox:
        return "mailbox";
    case SortField::size:
        return "size";
    }
    // Reached only for a value outside the listed enumerators.
    return "date";
}

std::optional<SortField> fromRaw(std::string_view raw) {
    // Because only allCases is searched, "mailbox" and "size" give nullopt even though rawValue
    // produces them.
    for (SortField field : allCases) {
        if (rawValue(field) == raw) {
            return field;
        }
    }
    return std::nullopt;
}

std::string title(SortField field) {
    switch (field) {
    case SortField::date:
        return "Date";
    case SortField::from:
        return "From";
    case SortField::subject:
        return "Subject";
    case SortField::unread:
        return "Unread";
    case SortField::starred:
        return "Starred";
    case SortField::attachments:
        return "Attachments";
    case SortField::mailbox:
        return "Mailbox";
    case SortField::size:
        return "Size";
    }
    return "Date";
}

SortComparator comparator(SortField field, bool ascending) {
    return SortComparator{field, ascending};
}

SortField sortFieldForComparator(const std::optional<SortComparator>& comparator) {
    if (!comparator) {
        return SortField::date;
    }
    // A Size comparator, for example, maps to date here; its direction is still read separately by
    // currentAscending.
    const bool isMenuField =
        std::find(allCases.begin(), allCases.end(), comparator->field) != allCases.end();
    return isMenuField ? comparator->field : SortField::date;
}

SortField currentField(const SortOrder& order) {
    return sortFieldForComparator(order.empty() ? std::nullopt
                                                : std::optional<SortComparator>(order.front()));
}

bool currentAscending(const SortOrder& order) {
    // An empty order reads as descending.
    return !order.empty() && order.front().ascending;
}

// The result holds one comparator, so any later ones are dropped: [subject ascending, date
// descending] with from chosen becomes [from ascending].
SortOrder choosingField(const SortOrder& order, SortField field) {
    return {comparator(field, currentAscending(order))};
}

SortOrder choosingDirection(const SortOrder& order, bool ascending) {
    return {comparator(currentField(order), ascending)};
}

} // namespace qp::sortfields
