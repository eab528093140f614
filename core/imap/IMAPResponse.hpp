#pragma once

#include "imap/IMAPValue.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One server response: tagged (with its tag), untagged ("*") or a
// continuation request ("+"), and its values in the order received.
struct IMAPResponse {
    enum class Kind { tagged, untagged, continuation };

    Kind kind = Kind::tagged;
    // The tag of a tagged response; empty otherwise.
    std::string tag;
    std::vector<IMAPValue> values;

    // The values after the first (the status word), each that has a text,
    // joined with single spaces. Lists are left out, so this is not what the
    // server wrote: error messages quote statusText.
    std::string text() const;
    // The first value's text in ASCII upper case ("OK", "BYE", "FETCH" is the
    // second value's); empty when there is none.
    std::string status() const { return upperText(0); }
    // Value `index`'s text in ASCII upper case; empty when it has none.
    std::string upperText(std::size_t index) const;
    // The memory this response holds: itself, its values and every heap
    // block they own (as the allocator hands them out), counted over the whole
    // tree. What IMAPLimits' bound on kept responses charges.
    std::size_t keptBytes() const;

    // Parses one complete response. Malformed values are skipped byte by byte;
    // only the value limit fails it (MailError::protocolError). An untagged
    // SEARCH keeps all that follows the word as one atom of raw text.
    static IMAPResponse parse(std::string_view bytes);
    // The text of a status response's bytes as the server wrote it: all that
    // follows the tag (or "*") and the status word, up to the line end, as
    // UTF-8 (ill-formed sequences become U+FFFD). What a refusal quotes.
    static std::string statusText(std::string_view bytes);

    friend bool operator==(const IMAPResponse&, const IMAPResponse&) = default;
};

// ASCII upper case of a text.
std::string imapUpper(std::string_view text);

} // namespace qp
