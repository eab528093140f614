#pragma once

#include <string>
#include <string_view>

namespace qp::html {

// Escapes "&", "<", ">", the quotation mark and the apostrophe, also where
// they already belong to a reference, for text and attribute values alike.
std::string escape(std::string_view text);

// Appends escape(text) to `out` without building it apart; most values hold
// nothing to escape.
void appendEscaped(std::string& out, std::string_view text);

} // namespace qp::html
