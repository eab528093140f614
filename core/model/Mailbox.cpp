/*
 * Converts Mailbox values to their stored strings and to provider-specific titles. fromRaw inverts
 * rawValue by trying each of allCases in turn.
 */
#include "model/Mailbox.hpp"

namespace qp::mailbox {

std::optional<Mailbox> fromRaw(std::string_view raw) {
    // Scanning allCases keeps fromRaw in step with rawValue: a case absent from allCases could
    // never be parsed back.
    for (Mailbox box : allCases) {
        if (rawValue(box) == raw) {
            return box;
        }
    }
    return std::nullopt;
}

std::string rawValue(Mailbox mailbox) {
    switch (mailbox) {
    case Mailbox::inbox:
        return "inbox";
    case Mailbox::starred:
        return "starred";
    case Mailbox::sent:
        return "sent";
    case Mailbox::drafts:
        return "drafts";
    case Mailbox::archive:
        return "archive";
    case Mailbox::spam:
        return "spam";
    case Mailbox::trash:
        return "trash";
    }
    // Reached only for a value outside the enumerators, giving an empty string.
    return {};
}

std::string title(Mailbox mailbox, ProviderKind kind) {
    // Only Google changes the wording; IMAP and Microsoft share the other titles.
    const bool google = kind == ProviderKind::google;
    switch (mailbox) {
    case Mailbox::inbox:
        return "Inbox";
    case Mailbox::starred:
        return google ? "Starred" : "Flagged";
    case Mailbox::sent:
        return "Sent";
    case Mailbox::drafts:
        return "Drafts";
    case Mailbox::archive:
        return google ? "All Mail" : "Archive";
    case Mailbox::spam:
        return google ? "Spam" : "Junk";
    case Mailbox::trash:
        return "Trash";
    }
    return {};
}

} // namespace qp::mailbox
