#pragma once

#include "imap/IMAPValue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp {

// One FETCH response's data items: UID, FLAGS and INTERNALDATE decoded, every
// other item kept by its upper-cased name ("RFC822.SIZE", "BODY[]").
struct IMAPFetch {
    std::optional<std::int64_t> uid;
    std::vector<std::string> flags;
    // Whether the response had a FLAGS item at all (flags is empty either
    // way when it had none).
    bool hasFlags = false;
    std::optional<std::string> internalDate;
    std::map<std::string, IMAPValue> items;

    // From the elements of a FETCH list, read in name/value pairs (an unpaired
    // last element is ignored; a repeated name keeps the later value).
    static IMAPFetch from(const std::vector<IMAPValue>& elements);

    // The bytes of a "BODY[" item (callers ask for one section per fetch).
    std::optional<std::string> body() const;

    friend bool operator==(const IMAPFetch&, const IMAPFetch&) = default;
};

} // namespace qp
