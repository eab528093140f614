/*
 * Derives the main toolbar's enabled flags and texts from the loading state, the accounts, the
 * selection, the sidebar item and the provider, and keeps no state of its own.
 */
#include "app/reader/ToolbarState.hpp"

#include <algorithm>

namespace qp {

ToolbarState ToolbarState::of(bool isLoading, bool hasAccounts,
                              const std::vector<MessageSummary>& selected,
                              const std::optional<SidebarItem>& sidebarSelection,
                              std::optional<ProviderKind> currentProvider) {
    const bool noSelection = selected.empty();
    // Only the system Spam mailbox counts, whatever its account; a label or
    // folder never does.
    const bool showingSpam =
        sidebarSelection && sidebarSelection->ref == MailboxRef::system(Mailbox::spam);
    // std::all_of is true for an empty range, so the noSelection guard keeps an empty selection
    // showing the plain star.
    const bool allStarred =
        !noSelection && std::all_of(selected.begin(), selected.end(),
                                    [](const MessageSummary& m) { return m.isStarred; });
    ToolbarState state;
    // Get Mail stays off while a load runs, even when accounts exist.
    state.getMailEnabled = !isLoading && hasAccounts;
    state.selectionActionsEnabled = !noSelection;
    state.junkEnabled = !noSelection && !showingSpam;
    // No current provider, or any provider but Google, gets "Mark as Junk".
    state.junkHelp = currentProvider == ProviderKind::google ? QStringLiteral("Report Spam")
                                                             : QStringLiteral("Mark as Junk");
    state.starSymbol = allStarred ? QStringLiteral("star.fill") : QStringLiteral("star");
    return state;
}

} // namespace qp
