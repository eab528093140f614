#pragma once

#include "mime/ParsedMessage.hpp"
#include "model/EmailAddress.hpp"
#include "model/OutgoingMessage.hpp"
#include "util/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes outgoing mail: the RFC 5322 / MIME bytes of a message (UTF-8 text
// parts and attachments, all base64), and the subjects and quoted bodies of
// replies and forwards. Every value that reaches a header is cleaned of
// control characters first, so no input can start a new header line.
namespace qp::MessageComposer {

// The most that the attachments of one draft may add up to (25 MiB). The
// compose window keeps drafts within it; build does not check it.
inline constexpr std::int64_t maxAttachmentBytes = 25 * 1024 * 1024;

// The message bytes. The Message-ID's domain is `messageIDDomain` when given,
// else the domain of the sender's address ("localhost" when it has none).
std::string build(const OutgoingMessage& message, Date date,
                  std::optional<std::string_view> messageIDDomain = std::nullopt);

// "Re: " in front unless the subject already starts with "re:" (any case).
std::string replySubject(std::string_view subject);
// "Fwd: " in front unless it already starts with "fwd:" or "fw:".
std::string forwardSubject(std::string_view subject);

// "\n\nOn <date>, <sender> wrote:\n" and every line of `body` behind "> ".
// The date is written in the user's locale and time zone.
std::string quotedReply(std::string_view body, const std::optional<EmailAddress>& from,
                        std::optional<Date> date);
// The same with the date written in the given ICU locale and time zone.
std::string quotedReply(std::string_view body, const std::optional<EmailAddress>& from,
                        std::optional<Date> date, std::string_view locale,
                        std::string_view timeZoneID);

// The block put under a forwarded message's text: its From, Date, Subject and
// To, then `plainText` unchanged.
std::string forwardBody(const ParsedMessage& message, std::string_view plainText);

// The pieces of build, for callers and tests that need them alone.
std::string formatAddress(const EmailAddress& address);
std::string formatAddressList(const std::vector<EmailAddress>& addresses);
std::string stripAddressSpecials(std::string_view address);
std::string asciiFallbackName(std::string_view filename);
// The attachment's media type in lower case when it is a plain
// "type/subtype", else "application/octet-stream".
std::string attachmentMediaType(std::string_view mimeType);

} // namespace qp::MessageComposer
