// What the listing's files share: its limits, in one place, and the small
// sums and keys they all use.
#pragma once

#include "imap/IMAPArg.hpp"
#include "model/MailboxRef.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qp::imaplisting {

inline constexpr const char* flagItems = "FLAGS";
inline constexpr const char* summaryItems =
    "FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)]";

// Windows pay only near the top: beyond this many UIDs from the newest, their
// flags cost more than the one search that lists the whole mailbox.
inline constexpr std::int64_t maxWindowNeed = 500;
// ...and only where at least this share of the UIDs below the next one are
// still messages; below it a window reads mostly gaps.
inline constexpr double minWindowDensity = 0.5;
inline constexpr int maxWindows = 2;
// A second window is read only when the first one's gaps make it at most
// this many times wider than the UIDs still needed.
inline constexpr std::int64_t maxWidening = 8;
// The longest UID set sent to check cached summaries below the windows; a
// longer one is a sign of a scattered cache, and the search is cheaper.
inline constexpr std::size_t maxCheckSetBytes = 4000;
inline constexpr std::int64_t maxCheckedBelow = 5000;
// How often a page is read again when messages go while it is read.
inline constexpr int maxPageRounds = 3;
inline constexpr std::int64_t largestUID = 4'294'967'295;

inline std::string listingKey(const MailboxRef& ref, const std::optional<std::string>& query) {
    return ref.key() + "|" + query.value_or("");
}

// Both not negative.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return b > std::numeric_limits<std::int64_t>::max() - a
               ? std::numeric_limits<std::int64_t>::max()
               : a + b;
}

inline bool searchesAll(const std::vector<IMAPArg>& criteria) {
    return criteria.size() == 1 && criteria[0].kind == IMAPArg::Kind::text &&
           criteria[0].bytes == "ALL";
}

// Rounded up, saturating: the counts come from the server.
inline std::int64_t roundedUp(double value) {
    if (!(value < 9.0e18)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(std::ceil(std::max(value, 0.0)));
}

} // namespace qp::imaplisting
