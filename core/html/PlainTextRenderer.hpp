#pragma once

#include "html/SanitizedHTML.hpp"

#include <string_view>

// A plain-text body as the same kind of locked-down document the sanitizer
// makes of HTML, so the reader shows both through one message view.
namespace qp::HTMLSanitizer {

// Web and mailto links in plain text (matched without regard to case). A web
// link needs two characters after "//" and does not end in sentence
// punctuation, so "see https://example.com/." links without the full stop.
inline constexpr std::string_view plainTextLinkPattern =
    R"re((https?://[^\s<>"']+[^\s<>"'.,;:!?)\]])|(mailto:[^\s<>"']+))re";

// The text escaped inside a "qp-plain" block that keeps line breaks, with
// each link that parses as a URL turned into an indirect link whose tooltip
// is the URL without tracking parameters. Never fails.
SanitizedHTML render(std::string_view plainText);

} // namespace qp::HTMLSanitizer
