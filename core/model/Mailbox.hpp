#pragma once

#include "model/ProviderKind.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// The seven system mailboxes every account shows, in sidebar order.
enum class Mailbox { inbox, starred, sent, drafts, archive, spam, trash };

namespace mailbox {
inline constexpr std::array<Mailbox, 7> allCases{Mailbox::inbox,  Mailbox::starred, Mailbox::sent,
                                                 Mailbox::drafts, Mailbox::archive, Mailbox::spam,
                                                 Mailbox::trash};
// The destinations "Move To" offers.
inline constexpr std::array<Mailbox, 4> moveTargets{Mailbox::inbox, Mailbox::archive, Mailbox::spam,
                                                    Mailbox::trash};

std::optional<Mailbox> fromRaw(std::string_view raw);
std::string rawValue(Mailbox mailbox);
// The mailbox's identity in lists: its stored string.
inline std::string id(Mailbox mailbox) {
    return rawValue(mailbox);
}
// Google shows "Starred", "All Mail" and "Spam" where IMAP and Microsoft show
// "Flagged", "Archive" and "Junk".
std::string title(Mailbox mailbox, ProviderKind kind);
} // namespace mailbox

} // namespace qp
