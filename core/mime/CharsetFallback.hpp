#pragma once

#include <optional>
#include <string>
#include <string_view>

// Charset names to text encodings, and decoding with a fixed fallback chain.
// Bytes travel in std::string / std::string_view; texts are UTF-8. Never
// throws and never fails: bad input degrades to the next fallback.
namespace qp {

// A text encoding chosen for a charset name: the name of the ICU converter that
// decodes it ("UTF-8", "ISO-8859-1", "windows-1252", "KOI8-R", ...).
struct TextEncoding {
    std::string converterName;

    static TextEncoding utf8() { return {"UTF-8"}; }
    bool isUtf8() const { return converterName == "UTF-8"; }

    friend bool operator==(const TextEncoding&, const TextEncoding&) = default;
};

namespace MailEncoding {

// The encoding for a MIME charset name. Absent, empty and unknown names give
// UTF-8; "us-ascii" gives UTF-8 too, so 8-bit bytes in parts mislabelled as
// ASCII still read. Any name in ICU's alias table is known.
TextEncoding stringEncoding(std::optional<std::string_view> charset);

// Decodes bytes into text, never failing: the charset's encoding, else UTF-8,
// else Windows-1252, else UTF-8 with U+FFFD for every ill-formed sequence.
std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset);
// The same for bytes the caller hands over, which valid UTF-8 then keeps
// without a copy.
std::string decodeOwnedText(std::string&& bytes, std::optional<std::string_view> charset);

} // namespace MailEncoding

} // namespace qp
