#pragma once

#include "imap/IMAPClient.hpp"
#include "model/MessageSummary.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp {

// The cached summaries of one server mailbox, valid for one UIDVALIDITY.
struct IMAPBox {
    // 0 when the server reported none.
    std::int64_t uidValidity = 0;
    std::map<std::int64_t, MessageSummary> messages;
    // The mailbox's message count when it was last listed whole, which may
    // be more than the summaries kept; absent until then.
    std::optional<std::int64_t> total;

    friend bool operator==(const IMAPBox&, const IMAPBox&) = default;
};

// An account's boxes by raw server mailbox name, and their encrypted-cache
// form: one JSON object, a member per mailbox holding "uidValidity",
// "messages" (a member per UID, in decimal, holding the summary's JSON) and,
// once known, "total".
using IMAPBoxes = std::map<std::string, IMAPBox>;

namespace imapsnapshot {

// The most summaries a snapshot keeps; the newest by date survive.
inline constexpr std::size_t maxSummaries = 20'000;

std::vector<std::uint8_t> encode(const IMAPBoxes& boxes);
// None when the data is not a snapshot (bad JSON, a missing member, a UID
// that is not a number, a summary that does not decode).
std::optional<IMAPBoxes> decode(const std::vector<std::uint8_t>& data);

// The account's last LIST answer, stored beside the boxes as its own
// snapshot: a JSON array of {"name", "attributes", "delimiter" (null for
// NIL)}. None when the data is not one.
std::vector<std::uint8_t> encodeMailboxes(const std::vector<IMAPClient::ListedMailbox>& mailboxes);
std::optional<std::vector<IMAPClient::ListedMailbox>>
decodeMailboxes(const std::vector<std::uint8_t>& data);

// Above `cap` summaries, keeps in every box only those dated at or after the
// cap-th newest date (so ties at the cut-off all stay); boxes left empty
// stay. True when anything was dropped.
bool trim(IMAPBoxes& boxes, std::size_t cap = maxSummaries);

} // namespace imapsnapshot
} // namespace qp
