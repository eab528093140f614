#pragma once

#include "mime/ReplyText.hpp"
#include "model/EmailAddress.hpp"
#include "model/OutgoingMessage.hpp"
#include "util/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes outgoing mail: the RFC 5322 / MIME bytes of a message (UTF-8 text
// parts and attachments, all base64). The subjects and quoted bodies of
// replies and forwards are in ReplyText.hpp. Every value that reaches a header is cleaned of
// control characters first, so no input can start a new header line.
namespace qp::MessageComposer {

// The most that the attachments of one draft may add up to (25 MiB). The
// compose window keeps drafts within it; build does not check it.
inline constexpr std::int64_t maxAttachmentBytes = 25 * 1024 * 1024;

// The headers that keep a draft's address lines as typed
// (OutgoingMessage::typedRecipients). Their values are always encoded words,
// so any text comes back exactly and none can start a header line.
inline constexpr std::string_view typedToHeader = "X-Quillpost-Typed-To";
inline constexpr std::string_view typedCcHeader = "X-Quillpost-Typed-Cc";
inline constexpr std::string_view typedBccHeader = "X-Quillpost-Typed-Bcc";

// The message bytes. The Message-ID's domain is `messageIDDomain` when given,
// else the domain of the sender's address ("localhost" when it has none).
std::string build(const OutgoingMessage& message, Date date,
                  std::optional<std::string_view> messageIDDomain = std::nullopt);

// Bytes that build wrote, without their Bcc field (folded lines included):
// the copy that is submitted, where the one filed in Sent keeps the field.
// Everything else, Message-ID and Date too, stays byte for byte.
std::string withoutBcc(std::string_view built);

// The pieces of build, for callers and tests that need them alone.
std::string formatAddress(const EmailAddress& address);
std::string formatAddressList(const std::vector<EmailAddress>& addresses);
std::string stripAddressSpecials(std::string_view address);
std::string asciiFallbackName(std::string_view filename);
// The attachment's media type in lower case when it is a plain
// "type/subtype", else "application/octet-stream".
std::string attachmentMediaType(std::string_view mimeType);

} // namespace qp::MessageComposer
