#pragma once

#include <string>
#include <string_view>

// Mailbox names on the wire (RFC 3501 section 5.1.3): printable ASCII as it is,
// "&" as "&-", every other run as "&", a modified base64 of its UTF-16BE, "-".
namespace qp::ModifiedUTF7 {

// The wire form of a name as the user sees it. Never fails.
std::string encode(std::string_view name);
// The display form of a wire name; what cannot be decoded stays as it came.
std::string decode(std::string_view wire);

} // namespace qp::ModifiedUTF7
