#include "gmail/GmailPath.hpp"

#include "model/MailError.hpp"
#include "util/PercentEncoding.hpp"

namespace qp::gmailpath {

namespace {

bool keep(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~' || c == '=';
}

} // namespace

std::string segment(std::string_view id) {
    // Servers may still read "%2E%2E" as "..", so these are refused outright.
    if (id.empty() || id == "." || id == "..") {
        throw MailError::protocolError("Bad request path");
    }
    return percent::encode(id, keep);
}

} // namespace qp::gmailpath
