#pragma once

#include "html/Attributes.hpp"
#include "html/SanitizerState.hpp"
#include "model/InlineImageTypes.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The rules for the two elements that carry URLs: anchors (which links
// survive, the link list, link text) and images (Content-ID images inlined,
// data: images, remote images blocked, upgraded or dropped as trackers).
namespace qp::HTMLSanitizer {

inline constexpr std::array<std::string_view, 3> linkSchemes{"http", "https", "mailto"};
inline constexpr std::array<std::string_view, 5> dataImagePrefixes{
    "data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg", "data:image/webp"};

// Marks an image whose source was withheld; the document's style sheet hides it.
inline constexpr std::string_view blockedImageMarker = "data-qp-blocked";

// Removes the C0 controls, space, DEL, the zero-width space, non-joiner and
// joiner and the byte-order mark wherever they stand: browsers ignore them
// inside URLs, so "java script:" would otherwise slip past the scheme test.
std::string cleanAttributeURL(std::string_view text);

// The text before the first ":", lower-cased, when it is a scheme-like run of
// letters, numbers, "+", "-" and "."; otherwise nothing.
std::optional<std::string> scheme(std::string_view text);

// The rule for "a", applied when the element is opened: finishes any open
// link, records the new link and puts "href" (and, for indirect links,
// "title") into `kept`.
void applyAnchorRule(const AttributeMap& attributes, Attributes& kept, SanitizerState& state);

// The image's new source: nothing (drop the image), empty (blocked: write the
// marker) or the source to write. `filteredStyle`: the image's style as it is
// written, for the tracking test.
std::optional<std::string> imageSource(const AttributeMap& attributes, SanitizerState& state,
                                       const std::string* filteredStyle = nullptr);

// The rule for "img", applied when the element is opened: puts the image's
// new source (or the blocked marker) into `kept`; false when the image is
// dropped.
bool applyImageRule(const AttributeMap& attributes, Attributes& kept, SanitizerState& state);

// Ends the open link, if any: its text becomes the decoded, trimmed text.
void finishLink(SanitizerState& state);

} // namespace qp::HTMLSanitizer
