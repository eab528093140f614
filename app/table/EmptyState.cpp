/*
 * Picks the one state to show over an empty list, in a fixed precedence: rows, loading, keyring
 * problem, sign-in needed, then no messages or no results depending on the search text.
 */
#include "EmptyState.hpp"

namespace qp {

EmptyState emptyStateFor(bool hasMessages, bool isLoading,
                         const std::optional<Account>& currentAccount,
                         const std::set<UUID>& needsReauth, const std::string& searchText,
                         const std::set<UUID>& keyringBlocked) {
    if (hasMessages) {
        return EmptyState::none;
    }
    if (isLoading) {
        return EmptyState::loading;
    }
    // The keyring check comes before reauth, so an account in both sets shows keyringProblem.
    // Without a current account, both checks are skipped.
    if (currentAccount && keyringBlocked.count(currentAccount->id)) {
        return EmptyState::keyringProblem;
    }
    if (currentAccount && needsReauth.count(currentAccount->id)) {
        return EmptyState::signInRequired;
    }
    return searchText.empty() ? EmptyState::noMessages : EmptyState::noResults;
}

} // namespace qp
