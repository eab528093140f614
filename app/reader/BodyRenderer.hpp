#pragma once

#include "html/SanitizedHTML.hpp"
#include "mime/ParsedMessage.hpp"

#include <map>
#include <string>

namespace qp::BodyRenderer {

// The images a message's HTML may show through "cid:": every attachment
// with a Content-ID, inline or not; a later one with the same Content-ID
// replaces an earlier one.
std::map<std::string, InlineImage> inlineImages(const ParsedMessage& message);

// The document the reader shows: the sanitized HTML body with indirect links
// (remote images only when allowed), or the rendered text body (empty when
// there is none) for a message without HTML.
SanitizedHTML render(const ParsedMessage& message, bool allowRemoteImages);

} // namespace qp::BodyRenderer
