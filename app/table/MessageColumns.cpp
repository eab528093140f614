/*
 * Holds the column table together with lookups by enum, by id and by sort field, plus the text of
 * the From and Subject cells. The table is a function-local static, built on first use and
 * returned by reference afterwards.
 */
#include "MessageColumns.hpp"

#include "util/UnicodeText.hpp"

namespace qp {

const std::array<MessageColumnInfo, messageColumnCount>& messageColumns() {
    // The order must follow the enum, since columnInfo(MessageColumn) indexes by its value. The
    // fields are id, menu title, header, fixed, min, ideal and max width, shown by default, and
    // sort field. Mailbox and Size are hidden by default.
    static const std::array<MessageColumnInfo, messageColumnCount> columns{{
        {MessageColumn::unread, "unread", "Unread", "", 14, 14, 14, 14, true, SortField::unread},
        {MessageColumn::star, "star", "Star", "", 16, 16, 16, 16, true, SortField::starred},
        {MessageColumn::attachments, "attachments", "Attachments", "", 16, 16, 16, 16, true,
         SortField::attachments},
        {MessageColumn::from, "from", "From", "From", 0, 120, 190, 300, true, SortField::from},
        {MessageColumn::subject, "subject", "Subject", "Subject", 0, 0, 0, 0, true,
         SortField::subject},
        {MessageColumn::date, "date", "Date", "Date", 0, 70, 96, 140, true, SortField::date},
        {MessageColumn::mailbox, "mailbox", "Mailbox", "Mailbox", 0, 60, 110, 220, false,
         SortField::mailbox},
        {MessageColumn::size, "size", "Size", "Size", 0, 50, 70, 110, false, SortField::size},
    }};
    return columns;
}

const MessageColumnInfo& columnInfo(MessageColumn column) {
    return messageColumns()[static_cast<std::size_t>(column)];
}

// Linear search; an unknown id gives nullptr.
const MessageColumnInfo* columnInfo(std::string_view id) {
    for (const auto& info : messageColumns()) {
        if (id == info.id) {
            return &info;
        }
    }
    return nullptr;
}

// Each entry has its own SortField, so at most one column matches. A field that no entry uses
// gives none.
std::optional<MessageColumn> columnSortingBy(SortField field) {
    for (const auto& info : messageColumns()) {
        if (info.sortsBy == field) {
            return info.column;
        }
    }
    return std::nullopt;
}

std::string fromColumnText(const MessageSummary& message,
                           const std::optional<SidebarItem>& selection,
                           const std::optional<Account>& currentAccount) {
    // No selection gives no system mailbox, so such messages fall to the sender branch.
    const auto shown = selection ? selection->ref.systemMailbox() : std::nullopt;
    // Recipients are joined by ", ". Two of them give "To: Ann, bob".
    if (shown == Mailbox::sent || shown == Mailbox::drafts) {
        std::string joined;
        for (const auto& address : message.to) {
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += address.shortDisplay();
        }
        return joined.empty() ? "(no recipient)" : "To: " + joined;
    }
    if (!message.from) {
        return "(unknown sender)";
    }
    // Compared lowercased, so a sender address differing from the account's email only in case
    // still shows "me".
    if (currentAccount &&
        text::lowercased(message.from->address) == text::lowercased(currentAccount->email)) {
        return "me";
    }
    return message.from->shortDisplay();
}

std::string subjectColumnText(const MessageSummary& message) {
    return message.subject.empty() ? "(no subject)" : message.subject;
}

} // namespace qp
