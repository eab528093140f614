#pragma once

#include <string_view>
#include <vector>

// Byte-level tests and splits for text whose separators are ASCII.
namespace qp::text {

// True when no byte is above 127 (so the UTF-8 text is pure ASCII).
bool isASCII(std::string_view text);

// The pieces of `text` between occurrences of `separator`, empty pieces left
// out: "a..b." at "." gives ["a", "b"]. The views point into `text`.
std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator);

} // namespace qp::text
