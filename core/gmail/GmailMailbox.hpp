#pragma once

#include <set>
#include <string>

namespace qp::gmailmailbox {

// The display mailbox of a message from its label ids: the first of Trash,
// Spam, Drafts, Inbox and Sent that it carries, else its user-label ids
// ("Label_…") sorted and joined by ",", else "All Mail".
std::string name(const std::set<std::string>& labelIDs);

} // namespace qp::gmailmailbox
