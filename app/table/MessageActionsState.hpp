#pragma once

#include "app/model/SidebarItem.hpp"
#include "model/Account.hpp"
#include "model/MailLabel.hpp"
#include "model/MessageSummary.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qp {

// Titles, enabled states and presence of the message actions for a set of
// messages, decided from the model's state each time they are shown.
struct MessageActionsState {
    enum class Spam { notSpam, reportSpam, markAsJunk };

    std::string openTitle; // "Open" or "Edit Draft"
    bool openEnabled = false;
    bool singleEnabled = false; // Reply, Reply All, Forward, Save As…
    std::string readTitle;      // "Mark as Read" / "Mark as Unread"
    std::string starTitle;      // "Add Star" / "Remove Star"
    bool anyEnabled = false;    // read, star, move, label, spam
    bool archiveEnabled = false;
    bool deleteEnabled = false;
    bool labelAsPresent = false;
    Spam spam = Spam::reportSpam;
    bool senderEnabled = false; // Show Messages from Sender, Copy Sender Address

    static MessageActionsState of(const std::vector<MessageSummary>& items,
                                  const std::optional<SidebarItem>& selection,
                                  const std::optional<Account>& currentAccount,
                                  bool readerShowsMessage);

    std::string spamTitle() const;
};

// One entry of "Move To" or "Label As".
struct MoveTarget {
    std::string title;
    MailboxRef target;
    bool enabled = true;
};

// "Move To": Inbox, Archive, Spam, Trash titled for the account's kind (Google
// without one), then the account's labels by path; the shown mailbox (the
// Inbox without a selection) is disabled. `dividerAfter` is the count of
// system entries when labels follow.
struct MoveToEntries {
    std::vector<MoveTarget> entries;
    std::optional<std::size_t> dividerAfter;
};
MoveToEntries moveToEntries(const std::optional<SidebarItem>& selection,
                            const std::optional<Account>& currentAccount,
                            const std::vector<MailLabel>& labels);

// The shown mailbox, the Inbox when nothing is selected.
MailboxRef shownMailboxOrInbox(const std::optional<SidebarItem>& selection);

// On when every message (at least one) carries the label.
bool allCarryLabel(const std::vector<MessageSummary>& items, const MailLabel& label);

// The copy text of "Copy Sender Address": the sender's full display; none
// unless exactly one message with a sender.
std::optional<std::string> senderAddressText(const std::vector<MessageSummary>& items);

} // namespace qp
