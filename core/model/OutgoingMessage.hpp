#pragma once

#include "model/EmailAddress.hpp"
#include "model/MailAttachment.hpp"
#include "util/Hashing.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qp {

// One file to send.
struct OutgoingAttachment {
    UUID id;
    std::string filename;
    std::string mimeType; // "application/octet-stream" when none is known
    std::string data;

    OutgoingAttachment() = default;
    OutgoingAttachment(UUID id, std::string filename, std::string mimeType, std::string data)
        : id(id), filename(std::move(filename)), mimeType(std::move(mimeType)),
          data(std::move(data)) {}
    // An attachment of a received message, sent on (forwards, reopened drafts).
    explicit OutgoingAttachment(const MailAttachment& attachment)
        : id(UUID::random()), filename(attachment.filename), mimeType(attachment.mimeType),
          data(attachment.data) {}

    friend bool operator==(const OutgoingAttachment&, const OutgoingAttachment&) = default;
};

// A picture the HTML body shows through a "cid:" reference to `contentID`
// (without angle brackets); sent beside the HTML, never listed as a file.
struct InlinePart {
    std::string contentID;
    std::string filename;
    std::string mimeType;
    std::string data;

    friend bool operator==(const InlinePart&, const InlinePart&) = default;
};

// A draft's address lines exactly as typed, pieces that are no address
// included, so that the draft reopens as it was left. An empty line is not
// kept.
struct TypedRecipients {
    std::string to;
    std::string cc;
    std::string bcc;

    friend bool operator==(const TypedRecipients&, const TypedRecipients&) = default;
};

// A message to send or to save as a draft.
struct OutgoingMessage {
    EmailAddress from;
    std::vector<EmailAddress> to;
    std::vector<EmailAddress> cc;
    std::vector<EmailAddress> bcc;
    std::string subject;
    std::string body; // plain text; the plain-text copy of a rich-text message
    std::optional<std::string> htmlBody;
    std::vector<OutgoingAttachment> attachments;
    std::vector<InlinePart> inlineParts; // only sent with htmlBody
    std::optional<std::string> inReplyTo;
    std::vector<std::string> references;
    std::optional<std::string> threadID; // the provider's conversation, when known
    // Saved drafts only, written in headers of our own that only our drafts
    // read; a message to send never has it.
    std::optional<TypedRecipients> typedRecipients;
};

} // namespace qp

template <> struct std::hash<qp::OutgoingAttachment> {
    std::size_t operator()(const qp::OutgoingAttachment& a) const noexcept {
        return qp::hashing::of(a.id, a.filename, a.mimeType, a.data);
    }
};

template <> struct std::hash<qp::InlinePart> {
    std::size_t operator()(const qp::InlinePart& p) const noexcept {
        return qp::hashing::of(p.contentID, p.filename, p.mimeType, p.data);
    }
};
