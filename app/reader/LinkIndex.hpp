#pragma once

#include <QUrl>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qp {

// The index a "quillpost-link:" URL names, when it is one of count links:
// the text after the prefix must be an optional sign and decimal digits
// within the signed 64-bit range, at least 0 and below count.
std::optional<std::size_t> linkIndex(std::string_view indexText, std::size_t count);

// Whether url has the link scheme (exactly, as the sanitizer writes it).
bool isLinkURL(const QUrl& url);

// The index of a link-scheme URL among count links.
std::optional<std::size_t> linkIndex(const QUrl& url, std::size_t count);

} // namespace qp
