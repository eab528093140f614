#pragma once

#include <string>
#include <string_view>

namespace qp::HTMLSanitizer {

// The text a reader sees in mail HTML, for showing it without a web engine:
// tags removed, character references decoded, white space collapsed as
// HTML does (kept inside <pre>), a line break at <br> and around block
// elements, a tab between table cells. What the sanitizer drops with its
// content (scripts, styles, forms, frames and the like) and comments leave
// nothing. One pass over the bytes; malformed UTF-8 is replaced. Never fails.
std::string plainText(std::string_view html);

} // namespace qp::HTMLSanitizer
