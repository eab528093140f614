#pragma once

#include "imap/IMAPResponse.hpp"
#include "model/MailError.hpp"
#include "net/RequestSecrets.hpp"

namespace qp {

// MailError::protocolError quoting the first characters of a refusing
// completion's text (IMAPResponse::statusText), with every secret of the
// session cut out of it.
MailError imapRefusal(std::string_view text, const RequestSecrets& secrets);

} // namespace qp
