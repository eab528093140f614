#pragma once

#include "model/Account.hpp"

#include <optional>
#include <set>
#include <string>

namespace qp {

// What the message list shows over an empty table; the first that applies.
// `keyringProblem`: the keyring, not the account, keeps the mail from showing.
enum class EmptyState { none, loading, keyringProblem, signInRequired, noMessages, noResults };

// `keyringBlocked`: the accounts whose secrets the keyring can't give now.
EmptyState emptyStateFor(bool hasMessages, bool isLoading,
                         const std::optional<Account>& currentAccount,
                         const std::set<UUID>& needsReauth, const std::string& searchText,
                         const std::set<UUID>& keyringBlocked = {});

} // namespace qp
