/*
 * Builds each row's sort keys once and orders row positions by a list of comparators. Text keys
 * are NFC-normalized UTF-8, so texts that are canonically equivalent but composed differently
 * compare equal by plain byte comparison.
 */
#include "MessageSortKeys.hpp"

#include <QString>
#include <algorithm>
#include <numeric>

namespace qp {

std::string canonicalText(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

MessageSortKeys MessageSortKeys::of(const MessageSummary& message) {
    MessageSortKeys keys;
    keys.date = message.date.secondsSinceReference;
    keys.sender = canonicalText(message.senderSortKey());
    keys.subject = canonicalText(message.subject);
    keys.mailbox = canonicalText(message.mailbox);
    keys.size = message.size;
    keys.unread = message.unreadSortKey();
    keys.starred = message.starredSortKey();
    keys.attachments = message.attachmentSortKey();
    return keys;
}

namespace {

// Needs only operator<. Values where neither is less count as equal.
template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareField(const MessageSortKeys& a, const MessageSortKeys& b, SortField field) {
    switch (field) {
    case SortField::date:
        return threeWay(a.date, b.date);
    case SortField::from:
        // std::string::compare orders the NFC bytes, which is code point order.
        return a.sender.compare(b.sender);
    case SortField::subject:
        return a.subject.compare(b.subject);
    case SortField::unread:
        return threeWay(a.unread, b.unread);
    case SortField::starred:
        return threeWay(a.starred, b.starred);
    case SortField::attachments:
        return threeWay(a.attachments, b.attachments);
    case SortField::mailbox:
        return a.mailbox.compare(b.mailbox);
    case SortField::size:
        return threeWay(a.size, b.size);
    }
    // Reached only for a value outside the listed fields, which then counts as equal.
    return 0;
}

} // namespace

int compareSortKeys(const MessageSortKeys& a, const MessageSortKeys& b,
                    const SortComparator& comparator) {
    const int result = compareField(a, b, comparator.field);
    // Descending just negates the result.
    return comparator.ascending ? result : -result;
}

std::vector<std::size_t> sortedPositions(const std::vector<MessageSortKeys>& keys,
                                         const SortOrder& order) {
    std::vector<std::size_t> positions(keys.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    // The stable sort keeps input order for full ties. Dates [5, 3, 5] sorted ascending give
    // positions [1, 0, 2].
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        for (const SortComparator& comparator : order) {
            // The first comparator with a nonzero result decides; later comparators only break
            // ties.
            if (const int result = compareSortKeys(keys[a], keys[b], comparator); result != 0) {
                return result < 0;
            }
        }
        return false;
    });
    return positions;
}

} // namespace qp
