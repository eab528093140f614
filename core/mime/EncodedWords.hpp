#pragma once

#include <string>
#include <string_view>

// RFC 2047 encoded words in header values, in both directions. Never throws
// and never fails: a malformed word stays as raw text.
namespace qp::MailEncoding {

// Decodes the RFC 2047 encoded words of a raw header value. White space
// between two adjacent encoded words is dropped (RFC 2047 section 6.2); a
// malformed word and everything after it stay as raw text.
std::string decodeHeaderValue(std::string_view value);

// Pure ASCII text is returned unchanged; anything else becomes UTF-8 "B"
// encoded words folded with CR LF and a space. Words end between
// user-perceived characters; a character too long for one word is split
// between its code points, so no line passes the header line limit.
std::string encodeHeaderValue(std::string_view text);

// The same words for any text, ASCII too, so that decodeHeaderValue gives
// back exactly this text: spaces at either end, runs of spaces and anything
// that looks like an encoded word survive. Empty text gives an empty value.
std::string encodeAsWords(std::string_view text);

} // namespace qp::MailEncoding
