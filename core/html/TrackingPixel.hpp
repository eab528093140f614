#pragma once

#include "html/Attributes.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qp::HTMLSanitizer {

// Pieces of an image URL's host that mark read-tracking beacons: generic
// label beginnings, then bulk-mail, newsletter and read-receipt services.
extern const std::array<std::string_view, 34> trackerHostFragments;
// Pieces of the URL after its host that mark them.
extern const std::array<std::string_view, 9> trackerPathFragments;
// Style declarations (lower-cased, spaces removed) that hide an image.
extern const std::array<std::string_view, 7> hidingDeclarations;

// The first value of a "width" or "height" attribute as the browser reads it
// (references decoded, HTML's rules for dimension values): "1px", "1e0" and
// "1em" give 1, "0.5" gives 0.5; "100%" and "px" give nothing. A leading sign
// is read as well.
std::optional<double> dimension(std::string_view name, const AttributeMap& attributes);

// True when a remote image is a read-tracking beacon: tiny, hidden by its
// style, or served from a known tracking host or path. The style is judged as
// the browser applies it: references and CSS escapes decoded, comments
// removed, without any CSS white space, and sizes and opacity read as CSS
// numbers.
// `filteredStyle` is the style attribute as the sanitizer writes it, when it
// has filtered it already; otherwise the raw style is filtered here.
bool isTrackingPixel(std::string_view source, const AttributeMap& attributes,
                     const std::string* filteredStyle = nullptr);

} // namespace qp::HTMLSanitizer
