#pragma once

#include "app/model/SidebarItem.hpp"
#include "model/MessageSummary.hpp"
#include "model/ProviderKind.hpp"

#include <QString>
#include <optional>
#include <vector>

namespace qp {

// What the main toolbar shows for the model's state. Pure.
struct ToolbarState {
    bool getMailEnabled = false;
    bool selectionActionsEnabled = false; // archive, delete, reply, reply all, forward, star
    bool junkEnabled = false;
    QString junkHelp;   // "Report Spam" (Google) or "Mark as Junk"
    QString starSymbol; // "star.fill" when every selected message is starred, else "star"

    static ToolbarState of(bool isLoading, bool hasAccounts,
                           const std::vector<MessageSummary>& selected,
                           const std::optional<SidebarItem>& sidebarSelection,
                           std::optional<ProviderKind> currentProvider);
};

} // namespace qp
