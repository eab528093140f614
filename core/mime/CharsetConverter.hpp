#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict charset decoding on ICU converters, for the charset fallback chain.
namespace qp::charset {

// The ICU converter name for a charset name: its IANA or MIME meaning first,
// else whatever ICU's alias table maps it to (the Windows, IBM and Java names
// such as "windows-874" or "cp949"). Absent when the table has no such name.
// Only the built-in table is read, so no name can make ICU open a file.
std::optional<std::string> converterForName(const std::string& name);

// The bytes decoded with the named converter into UTF-8 text; absent when any
// byte sequence is ill-formed, unassigned or truncated in that encoding, or
// when the converter cannot be opened.
std::optional<std::string> decodeStrict(std::string_view bytes, const std::string& converterName);

} // namespace qp::charset
