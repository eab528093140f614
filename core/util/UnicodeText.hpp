#pragma once

#include <string>
#include <string_view>

namespace qp::text {

// Trims Unicode white space and line breaks (category Z plus U+0009..U+000D
// and U+0085, i.e. the White_Space property) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Trims spaces and tabs only (horizontal white space: category Zs plus TAB).
std::string trimSpacesAndTabs(std::string_view text);

// The same trims as views into `text`, for hot paths that must not copy.
std::string_view trimmedWhitespaceAndNewlinesView(std::string_view text);
std::string_view trimmedSpacesAndTabsView(std::string_view text);

// Full Unicode lower-casing (root locale; "ß" stays, "İ" becomes "i̇").
std::string lowercased(std::string_view text);

// ASCII-only lower-casing, for protocol tokens that are ASCII by definition.
std::string asciiLowercased(std::string_view text);

// Case-insensitive comparison of ASCII letters; other bytes must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace qp::text
