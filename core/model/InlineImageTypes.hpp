#pragma once

#include <array>
#include <string_view>

namespace qp {

// The media types of Content-ID images that a sanitized document shows in place
// (as data: URLs). The MIME reader keeps an inline part of any other type in the
// attachment list, since it would be shown nowhere else.
inline constexpr std::array<std::string_view, 6> inlineImageTypes{
    "image/png", "image/gif", "image/jpeg", "image/jpg", "image/webp", "image/heic"};

} // namespace qp
