#pragma once

#include "model/Account.hpp"

#include <optional>
#include <set>
#include <string>

namespace qp {

// What the message list shows over an empty table; the first that applies.
enum class EmptyState { none, loading, signInRequired, noMessages, noResults };

EmptyState emptyStateFor(bool hasMessages, bool isLoading,
                         const std::optional<Account>& currentAccount,
                         const std::set<UUID>& needsReauth, const std::string& searchText);

} // namespace qp
