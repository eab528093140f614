#pragma once

#include <string>
#include <string_view>

namespace qp::gmailpath {

// A message, label or draft id as one segment of a request path: everything
// but ASCII letters, digits and "-_~=" is percent-encoded, so no id can add a
// segment, a dot segment, a query or another host, and the bearer token only
// ever goes to the endpoint the caller meant. An empty id, "." or ".." throws
// MailError::protocolError("Bad request path").
std::string segment(std::string_view id);

} // namespace qp::gmailpath
