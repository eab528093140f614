/*
 * Turns a message's label ids into the mailbox name it is shown under. The first matching system
 * label wins; otherwise the user-label ids are joined for later mapping to names.
 */
#include "gmail/GmailMailbox.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace qp::gmailmailbox {

std::string name(const std::set<std::string>& labelIDs) {
    // Order is priority: a message carrying both TRASH and INBOX reads as "Trash", and one with
    // DRAFT and SENT reads as "Drafts".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> systemNames{{
        {"TRASH", "Trash"},
        {"SPAM", "Spam"},
        {"DRAFT", "Drafts"},
        {"INBOX", "Inbox"},
        {"SENT", "Sent"},
    }};
    for (const auto& [id, title] : systemNames) {
        if (labelIDs.contains(std::string(id))) {
            return std::string(title);
        }
    }
    std::string joined;
    for (const auto& id : labelIDs) { // a std::set iterates in text order
        if (id.starts_with("Label_")) {
            if (!joined.empty()) {
                joined += ',';
            }
            joined += id;
        }
    }
    // Ids that are neither the five system ones nor "Label_…" are ignored, so {"UNREAD","STARRED"}
    // gives "All Mail".
    return joined.empty() ? "All Mail" : joined;
}

} // namespace qp::gmailmailbox
