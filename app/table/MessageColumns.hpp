#pragma once

#include "app/model/SidebarItem.hpp"
#include "app/model/SortOrder.hpp"
#include "model/Account.hpp"
#include "model/MessageSummary.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// The message table's eight columns, in table order.
enum class MessageColumn { unread, star, attachments, from, subject, date, mailbox, size };

struct MessageColumnInfo {
    MessageColumn column;
    const char* id;        // key in "tableColumns" and the header menu
    const char* menuTitle; // header menu item, and the accessible name of the icon headers
    const char* header;    // header text; empty for the three icon columns
    int fixedWidth;        // 0: resizable within min–max (or stretching, for Subject)
    int minWidth;
    int idealWidth;
    int maxWidth;
    bool shownByDefault;
    SortField sortsBy;
};

inline constexpr int messageColumnCount = 8;

const std::array<MessageColumnInfo, messageColumnCount>& messageColumns();
const MessageColumnInfo& columnInfo(MessageColumn column);
const MessageColumnInfo* columnInfo(std::string_view id);
// The column whose value the field names; none for no column.
std::optional<MessageColumn> columnSortingBy(SortField field);

// The From cell: recipients in Sent and Drafts ("To: Ann, bob", "(no
// recipient)"), else "(unknown sender)", "me" for the current account's own
// address in any case, or the sender's short display.
std::string fromColumnText(const MessageSummary& message,
                           const std::optional<SidebarItem>& selection,
                           const std::optional<Account>& currentAccount);

// The Subject cell's subject part: "(no subject)" for an empty subject (not
// trimmed first).
std::string subjectColumnText(const MessageSummary& message);

} // namespace qp
