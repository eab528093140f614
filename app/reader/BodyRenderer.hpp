#pragma once

#include "html/SanitizedHTML.hpp"
#include "mime/ParsedMessage.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace qp::BodyRenderer {

// The images a message's HTML may show through "cid:": every attachment
// with a Content-ID, inline or not; a later one with the same Content-ID
// replaces an earlier one.
std::map<std::string, InlineImage> inlineImages(const ParsedMessage& message);

// Past this many bytes of markup or text a body is shown as plain text: the
// web engine's time grows faster than the document from about here on (a
// bare view takes about 2 s at 2 MiB, then 1.5 s or more for each further MiB).
inline constexpr std::size_t plainTextFrom = std::size_t{2} << 20; // 2 MiB

// Past this many elements an HTML body is shown as plain text too: the web
// engine's time goes with the elements as much as with the bytes (2 MiB of
// <br> takes a bare view 3.6 s, one table row of 210,000 cells 4.6 s), while
// 2 MB of ordinary paragraphs holds about 45,000 and takes under 1 s.
inline constexpr std::size_t plainTextFromElements = 50000;

// The elements of markup, counted cheaply from above: every "<" followed by
// a letter opens one. Exact for the sanitizer's output, where a raw "<"
// always opens or closes a tag.
std::size_t elementCount(std::string_view markup);

// The bytes the web view would lay out: the text body's, or for HTML its
// markup as received, or past plainTextFrom the sanitized document without
// the data: URLs of its images. Content-ID images are attachments and never
// count, so big inline pictures keep a message in the web view.
std::size_t layoutSize(const ParsedMessage& message);

// layoutSize is past plainTextFrom, or the sanitized HTML body holds more
// than plainTextFromElements elements.
bool showsAsPlainText(const ParsedMessage& message);

// The text shown instead of a document: the text of the HTML body when
// there is one (the web view would show that), else the text body.
std::string plainText(const ParsedMessage& message);

// The document the reader shows: the sanitized HTML body with indirect links
// (remote images only when allowed), or the rendered text body (empty when
// there is none) for a message without HTML.
SanitizedHTML render(const ParsedMessage& message, bool allowRemoteImages);

} // namespace qp::BodyRenderer
