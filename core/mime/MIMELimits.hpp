#pragma once

#include <cstddef>

// The bounds that keep hostile messages from making the MIME reader work
// without end, and the line lengths of what it writes.
namespace qp::mime_limits {

// A header value longer than this many bytes is cut to this many characters
// before its encoded words are decoded.
inline constexpr size_t maxHeaderValueLength = 65536;

// Base64 body lines: 76 characters (RFC 2045 section 6.8).
inline constexpr size_t base64LineLength = 76;

// The base64 text of one encoded word we write stays below 45 characters, so
// a folded header line stays within 78 characters (RFC 2047 section 2).
inline constexpr size_t maxEncodedWordBase64Length = 45;

// RFC 2047 section 2: an encoded word is at most 75 characters. A character
// too long for one is split between its code points (words of the length
// above); a shorter one is never split.
inline constexpr size_t maxEncodedWordLength = 75;

// The part walk reads at most this many parts, nested at most this deep
// below the message itself.
inline constexpr int maxParts = 500;
inline constexpr int maxDepth = 8;

// Saved file names: at most this many characters, and at most this many bytes
// of UTF-8 (NAME_MAX of common Linux file systems).
inline constexpr size_t maxFilenameCharacters = 200;
inline constexpr size_t maxFilenameBytes = 255;

// RFC 2231 section numbers of more digits than this are not numbers; no
// sender needs more than a few hundred continuations.
inline constexpr size_t maxParameterSectionDigits = 9;

// RFC 5322 section 2.1.1: a header line MUST NOT exceed 998 octets before its
// CR LF, and SHOULD NOT exceed 78.
inline constexpr size_t maxHeaderLineOctets = 998;
inline constexpr size_t preferredHeaderLineOctets = 78;

// Headers we write are folded only at spaces, so an unbroken run of octets in
// an ASCII value is cut to this length to keep every line within the limit.
// Display names are cut shorter because quoting may double them.
inline constexpr size_t maxHeaderRunOctets = 900;
inline constexpr size_t maxNameRunOctets = 400;
// A run of spaces is never folded inside (that would leave a line of only
// white space), so when a line would otherwise pass the limit its runs are
// cut to this length: a space run, the word after it and another space run
// still fit one line.
inline constexpr size_t maxSpaceRunOctets = 32;

// RFC 6838 section 4.2: media type and subtype names are at most 127
// characters.
inline constexpr size_t maxMediaTypeNameLength = 127;

} // namespace qp::mime_limits
