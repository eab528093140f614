/*
 * Derives the message actions' titles and enabled flags from the chosen messages, the sidebar
 * selection, the current account and whether the reader shows a message. It also builds the Move
 * To entries and answers the Label As check and the Copy Sender Address text. Each function reads
 * only its arguments and returns a value.
 */
#include "MessageActionsState.hpp"

#include <algorithm>

namespace qp {

namespace {

bool shows(const std::optional<SidebarItem>& selection, Mailbox mailbox) {
    // False without a selection.
    return selection && selection->ref.systemMailbox() == mailbox;
}

// Google names (and the label menu) apply without a current account.
bool googleLike(const std::optional<Account>& account) {
    // With no account, the spam action also reads "Report Spam".
    return !account || account->provider == ProviderKind::google;
}

} // namespace

MessageActionsState MessageActionsState::of(const std::vector<MessageSummary>& items,
                                            const std::optional<SidebarItem>& selection,
                                            const std::optional<Account>& currentAccount,
                                            bool readerShowsMessage) {
    MessageActionsState state;
    const bool one = items.size() == 1;
    const bool any = !items.empty();
    state.openTitle = shows(selection, Mailbox::drafts) ? "Edit Draft" : "Open";
    // Open stays off while the reader already shows a message, even with exactly one item.
    state.openEnabled = one && !readerShowsMessage;
    state.singleEnabled = one;
    // The `any` guard matters because all_of is true on an empty range, which would otherwise give
    // "Mark as Unread" for no messages. With one read and one unread message the title is "Mark as
    // Read".
    const bool allRead =
        any && std::all_of(items.begin(), items.end(), [](const auto& m) { return m.isRead; });
    const bool allStarred =
        any && std::all_of(items.begin(), items.end(), [](const auto& m) { return m.isStarred; });
    state.readTitle = allRead ? "Mark as Unread" : "Mark as Read";
    state.starTitle = allStarred ? "Remove Star" : "Add Star";
    state.anyEnabled = any;
    // Archive and Delete turn off when the shown mailbox is already their destination.
    state.archiveEnabled = any && !shows(selection, Mailbox::archive);
    state.deleteEnabled = any && !shows(selection, Mailbox::trash);
    state.labelAsPresent = googleLike(currentAccount);
    // Inside Spam the action is Not Spam for every account. Elsewhere a Google account, or no
    // account, gets Report Spam and any other provider gets Mark as Junk.
    if (shows(selection, Mailbox::spam)) {
        state.spam = Spam::notSpam;
    } else {
        state.spam = googleLike(currentAccount) ? Spam::reportSpam : Spam::markAsJunk;
    }
    // front() is evaluated only after `one` holds, so an empty set never reads it.
    state.senderEnabled = one && items.front().from.has_value();
    return state;
}

std::string MessageActionsState::spamTitle() const {
    switch (spam) {
    case Spam::notSpam:
        return "Not Spam";
    case Spam::markAsJunk:
        return "Mark as Junk";
    case Spam::reportSpam:
        // reportSpam falls through to the final return, which also answers any value outside the
        // enum.
        break;
    }
    return "Report Spam";
}

MailboxRef shownMailboxOrInbox(const std::optional<SidebarItem>& selection) {
    return selection ? selection->ref : MailboxRef::system(Mailbox::inbox);
}

MoveToEntries moveToEntries(const std::optional<SidebarItem>& selection,
                            const std::optional<Account>& currentAccount,
                            const std::vector<MailLabel>& labels) {
    // With no account the system entries take Google titles.
    const ProviderKind kind = currentAccount ? currentAccount->provider : ProviderKind::google;
    const MailboxRef shown = shownMailboxOrInbox(selection);
    MoveToEntries out;
    for (Mailbox mailbox : mailbox::moveTargets) {
        const MailboxRef target = MailboxRef::system(mailbox);
        // An entry is disabled only when it equals the shown mailbox. With Trash selected, the
        // Trash entry is off and the other three are on.
        out.entries.push_back(MoveTarget{mailbox::title(mailbox, kind), target, target != shown});
    }
    // Set to the system entry count, which is the size of moveTargets, and only when label entries
    // follow.
    if (!labels.empty()) {
        out.dividerAfter = out.entries.size();
    }
    for (const MailLabel& label : labels) {
        const MailboxRef target = MailboxRef::label(label);
        out.entries.push_back(MoveTarget{label.path, target, target != shown});
    }
    return out;
}

bool allCarryLabel(const std::vector<MessageSummary>& items, const MailLabel& label) {
    // Empty items give false here, where all_of alone would give true.
    return !items.empty() && std::all_of(items.begin(), items.end(), [&](const auto& m) {
        return std::find(m.labelIDs.begin(), m.labelIDs.end(), label.id) != m.labelIDs.end();
    });
}

std::optional<std::string> senderAddressText(const std::vector<MessageSummary>& items) {
    if (items.size() != 1 || !items.front().from) {
        return std::nullopt;
    }
    return items.front().from->fullDisplay();
}

} // namespace qp
