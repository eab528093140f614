#pragma once

#include <string_view>

namespace qp {

// Whether the whole of `address` is one or more characters other than "@",
// white space, "<", ">", ",", ";" and the double quote, one "@", and one or
// more such characters again: the test a recipient passes before sending.
bool isWellFormedRecipient(std::string_view address);

// The check of one address line before sending, piece by piece in the order
// typed: a piece that holds no address, or whose address is not well formed,
// throws MailError::unsupported naming it, so nothing typed is left out of a
// send in silence.
void checkRecipientLine(std::string_view line);

} // namespace qp
