#pragma once

#include "html/SanitizerLimits.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qp::HTMLSanitizer {

// Filters the CSS of one style attribute or "style" element so that it can
// neither load anything (url(), image-set(), @import, @font-face), run
// anything (expression(), behavior, -moz-binding, javascript:) nor cover the
// window (fixed, sticky or absolute positioning, also not through custom
// properties: their declarations and every declaration that uses var() are
// removed). Escapes are decoded first and
// every "<" is removed so the text can never close its "style" element. Input
// over the limits of SanitizerLimits.hpp, or that trips a regular-expression
// bound, gives the empty text. Thread-safe.
std::string sanitizeCSS(std::string_view css);

// The matching work left to one document's CSS: ICU match ticks and code
// units read by anchored matches.
struct CSSBudget {
    std::int32_t ticks = cssDocumentTickBudget;
    std::int64_t units = cssDocumentScanBudget;
};

// The same, drawing on `budget` (never more than one call's own share): one
// document's style attributes and elements share it, so that many crafted
// ones cannot add up to a hang either. CSS that needs the regular
// expressions once it is spent gives the empty text.
std::string sanitizeCSS(std::string_view css, CSSBudget& budget);

// CSS escapes (CSS Syntax 3, 4.3.7) decoded: "\75 rl" is "url"; a NUL,
// surrogate or out-of-range code point is left out; every backslash left over
// at the end is removed.
std::string decodeCSSEscapes(std::string_view css);

} // namespace qp::HTMLSanitizer
