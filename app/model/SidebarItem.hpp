#pragma once

#include "model/MailboxRef.hpp"
#include "util/UUID.hpp"

namespace qp {

// A sidebar row and the sidebar's selection: an account and one of its mailboxes.
struct SidebarItem {
    UUID accountID;
    MailboxRef ref;

    friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
};

} // namespace qp

template <> struct std::hash<qp::SidebarItem> {
    std::size_t operator()(const qp::SidebarItem& item) const noexcept {
        return std::hash<qp::UUID>{}(item.accountID) * 31 + std::hash<qp::MailboxRef>{}(item.ref);
    }
};
