#pragma once

#include "imap/IMAPResponse.hpp"
#include "model/MailError.hpp"

#include <string>
#include <vector>

namespace qp {

// MailError::protocolError quoting the first characters of a refusing
// completion's text.
MailError imapRefusal(const IMAPResponse& response);

// The same for a sign-in command, with every occurrence of the given secrets
// (password, token, the encoded SASL response) cut out of the server's text.
MailError imapSignInRefusal(const IMAPResponse& response, const std::vector<std::string>& secrets);

} // namespace qp
