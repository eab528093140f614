#pragma once

#include "mime/MIMEHeaders.hpp"
#include "model/EmailAddress.hpp"
#include "model/MailAttachment.hpp"
#include "util/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One message as the reader, replies, forwards and reopened drafts see it.
struct ParsedMessage {
    MIMEHeaders headers;                 // the top-level fields
    std::optional<std::string> textBody; // every inline text/plain part, joined
    std::optional<std::string> htmlBody; // the first text/html part
    std::vector<MailAttachment> attachments;

    // "Subject" decoded; empty when absent.
    std::string subject() const;
    std::vector<EmailAddress> from() const;
    std::vector<EmailAddress> to() const;
    std::vector<EmailAddress> cc() const;
    std::vector<EmailAddress> replyTo() const;
    std::optional<Date> date() const;
    // With its angle brackets.
    std::optional<std::string> messageID() const;
    std::vector<std::string> references() const;
    // The attachments to list: all of them, except the inline images that the
    // HTML body shows in place through their Content-ID.
    std::vector<MailAttachment> visibleAttachments() const;
    // Those inline images (none without an HTML body).
    std::vector<MailAttachment> inlineImages() const;

    // The addresses of the first field with this name.
    std::vector<EmailAddress> addressList(std::string_view fieldName) const;

    friend bool operator==(const ParsedMessage&, const ParsedMessage&) = default;
};

} // namespace qp
