#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict charset decoding on ICU converters, for MailEncoding's fallback chain.
namespace qp::charset {

// The ICU converter name for an IANA (or MIME) charset name, absent when ICU
// knows no converter under that name.
std::optional<std::string> converterForIANAName(const std::string& name);

// The bytes decoded with the named converter into UTF-8 text; absent when any
// byte sequence is ill-formed, unassigned or truncated in that encoding, or
// when the converter cannot be opened.
std::optional<std::string> decodeStrict(std::string_view bytes, const std::string& converterName);

} // namespace qp::charset
