#pragma once

#include <string_view>

namespace qp {

// Whether the whole of `address` is one or more characters other than "@",
// white space, "<", ">", ",", ";" and the double quote, one "@", and one or
// more such characters again: the test a recipient passes before sending.
bool isWellFormedRecipient(std::string_view address);

} // namespace qp
