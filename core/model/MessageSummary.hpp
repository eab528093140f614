#pragma once

#include "model/EmailAddress.hpp"
#include "util/Date.hpp"
#include "util/Hashing.hpp"
#include "util/JsonFwd.hpp"
#include "util/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qp {

// What a summary keeps of a message's header fields. The list shows one line
// of each, so text past a few KB is never seen, while a server could otherwise
// make every page and snapshot as large as the headers it sends.
struct SummaryLimits {
    // The subject, the snippet, and each name and address.
    static constexpr std::size_t maxTextBytes = 4096;
    // All recipients' names and addresses together; the first is always kept.
    static constexpr std::size_t maxRecipientBytes = 4096;
};

// One listed message, as kept in the providers' encrypted snapshots.
// Identity is `id`; equality compares all thirteen fields.
struct MessageSummary {
    std::string id; // the provider's identifier, opaque to everyone else
    UUID accountID;
    std::optional<EmailAddress> from;
    std::vector<EmailAddress> to;
    std::string subject;
    std::string snippet;
    Date date;
    bool isRead = false;
    bool isStarred = false;
    bool hasAttachments = false;
    std::int64_t size = 0;
    std::string mailbox;
    std::vector<std::string> labelIDs;

    // Sort keys of the message table's columns and the Sort By menu.
    // The sender's shortDisplay, lower-cased; "" without a sender.
    std::string senderSortKey() const;
    int unreadSortKey() const { return isRead ? 1 : 0; }
    int starredSortKey() const { return isStarred ? 0 : 1; }
    int attachmentSortKey() const { return hasAttachments ? 0 : 1; }

    // Cuts the header fields to SummaryLimits on character boundaries: every
    // provider's summary passes through here before it is listed or stored.
    void limitFields();

    Json toJson() const;
    // Throws JsonDecodeError when a required key is missing or mistyped; the
    // fields read are limited as limitFields does.
    static MessageSummary fromJson(const Json& json);

    friend bool operator==(const MessageSummary&, const MessageSummary&) = default;
};

// One page of a listing, newest first.
struct MessagePage {
    std::vector<MessageSummary> messages;
    bool hasMore = false;
    std::optional<std::int64_t> total;
    // Set when the server could not be reached and the page was answered
    // from what the provider had stored: that failure, for the caller to
    // report as it would have reported the failed load.
    std::exception_ptr offlineError;

    friend bool operator==(const MessagePage&, const MessagePage&) = default;
};

} // namespace qp

template <> struct std::hash<qp::MessageSummary> {
    std::size_t operator()(const qp::MessageSummary& m) const noexcept {
        return qp::hashing::of(m.id, m.accountID, m.from, m.to, m.subject, m.snippet,
                               m.date.secondsSinceReference, m.isRead, m.isStarred,
                               m.hasAttachments, m.size, m.mailbox, m.labelIDs);
    }
};
