#pragma once

#include "html/Attributes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qp::HTMLSanitizer {

// Pieces of an image URL's host that mark read-tracking beacons: generic
// label beginnings, then bulk-mail, newsletter and read-receipt services.
extern const std::array<std::string_view, 34> trackerHostFragments;
// Pieces of the URL after its host that mark them.
extern const std::array<std::string_view, 9> trackerPathFragments;
// Style declarations (lower-cased, spaces removed) that hide an image.
extern const std::array<std::string_view, 7> hidingDeclarations;

// The first value of a "width" or "height" attribute as a whole number:
// "1px" gives 1; "100%", "1.5" and "1em" give nothing.
std::optional<std::int64_t> dimension(std::string_view name, const AttributeMap& attributes);

// True when a remote image is a read-tracking beacon: tiny, hidden by its
// style, or served from a known tracking host or path.
bool isTrackingPixel(std::string_view source, const AttributeMap& attributes);

} // namespace qp::HTMLSanitizer
