#pragma once

#include <optional>
#include <string>
#include <string_view>

// The byte and text codings of mail: Content-Transfer-Encoding decoders,
// charset lookup and decoding with a fixed fallback chain, RFC 2047 encoded
// words in both directions, base64 line wrapping and header value cleaning.
// Bytes travel in std::string / std::string_view; texts are UTF-8. Every
// function is pure, never throws and never fails: bad input degrades to a
// documented fallback.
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

// Base64url (RFC 4648 section 5): decoding pads with "=" and decodes strictly
// (absent when the text is not valid); encoding drops the padding.
std::optional<std::string> decodeBase64URL(std::string_view text);
std::string base64URL(std::string_view bytes);

// Control characters (below 32, and 127) become spaces, so no value can break
// a header line; everything else, C1 controls included, stays.
std::string sanitizeHeaderValue(std::string_view text);

// True when any byte (so any scalar) is above 127.
bool containsNonASCII(std::string_view text);

// The encoding for a MIME charset name. Absent, empty and unknown names give
// UTF-8; "us-ascii" gives UTF-8 too, so 8-bit bytes in parts mislabelled as
// ASCII still read.
TextEncoding stringEncoding(std::optional<std::string_view> charset);

// Decodes bytes into text, never failing: the charset's encoding, else UTF-8,
// else Windows-1252, else UTF-8 with U+FFFD for every ill-formed sequence.
std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset);
// The same for bytes the caller hands over, which valid UTF-8 then keeps
// without a copy.
std::string decodeOwnedText(std::string&& bytes, std::optional<std::string_view> charset);

// Lenient base64: bytes outside the alphabet (line breaks, "=", junk) are
// skipped; data that still cannot decode gives empty bytes.
std::string decodeBase64(std::string_view text);

// Quoted-printable (RFC 2045 section 6.7); header mode (RFC 2047 "Q") also
// reads "_" as a space. Bad escapes stay as written.
std::string decodeQuotedPrintable(std::string_view bytes, bool headerMode);

// Decodes a part body by its Content-Transfer-Encoding value: base64 and
// quoted-printable are decoded, anything else (or none) is returned unchanged.
std::string decodeTransfer(std::string_view bytes, std::optional<std::string_view> encoding);

// Padded base64 in lines of 76 characters joined by CR LF, none after the last.
std::string encodeBase64Lines(std::string_view bytes);

// Decodes the RFC 2047 encoded words of a raw header value. White space
// between two adjacent encoded words is dropped (RFC 2047 section 6.2); a
// malformed word and everything after it stay as raw text.
std::string decodeHeaderValue(std::string_view value);

// Pure ASCII text is returned unchanged; anything else becomes UTF-8 "B"
// encoded words of whole characters, folded with CR LF and a space.
std::string encodeHeaderValue(std::string_view text);

} // namespace MailEncoding

} // namespace qp
