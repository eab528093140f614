/*
 * Reads a parsed message's top-level header fields on demand and splits its attachments for
 * display. Each accessor looks up the first field of its name in `headers` and gives an empty
 * result when it is absent. Address fields go through AddressParser, Date through MailDate, and
 * References is cut at blank characters. visibleAttachments and inlineImages use the same test, so
 * between them they hold each attachment exactly once; without an HTML body every attachment is
 * visible and there are no inline images.
 */
#include "mime/ParsedMessage.hpp"

#include "mime/AddressParser.hpp"
#include "mime/MailDate.hpp"
#include "model/InlineImageTypes.hpp"
#include "util/UnicodeText.hpp"

#include <array>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qp {

namespace {

// True only for an inline part with a Content-ID whose media type equals one of inlineImageTypes
// byte for byte, so the comparison is case-sensitive.
bool shownInPlace(const MailAttachment& attachment) {
    if (!attachment.isInline || !attachment.contentID) {
        return false;
    }
    for (std::string_view type : inlineImageTypes) {
        if (attachment.mimeType == type) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string ParsedMessage::subject() const {
    return headers.decoded("Subject").value_or(std::string());
}

std::vector<EmailAddress> ParsedMessage::addressList(std::string_view fieldName) const {
    const std::string* value = headers.find(fieldName);
    if (value == nullptr) {
        return {};
    }
    // Each address is split off before its display name is decoded, so that a
    // comma or "<" inside an encoded word cannot forge a further address.
    return AddressParser::parseHeader(*value);
}

std::vector<EmailAddress> ParsedMessage::from() const {
    return addressList("From");
}

std::vector<EmailAddress> ParsedMessage::to() const {
    return addressList("To");
}

std::vector<EmailAddress> ParsedMessage::cc() const {
    return addressList("Cc");
}

std::vector<EmailAddress> ParsedMessage::replyTo() const {
    return addressList("Reply-To");
}

std::optional<Date> ParsedMessage::date() const {
    const std::string* value = headers.find("Date");
    if (value == nullptr) {
        return std::nullopt;
    }
    return MailDate::parse(*value);
}

std::optional<std::string> ParsedMessage::messageID() const {
    const std::string* value = headers.find("Message-ID");
    if (value == nullptr) {
        return std::nullopt;
    }
    // Only spaces and tabs at the ends are removed; the angle brackets stay.
    return text::trimSpacesAndTabs(*value);
}

std::vector<std::string> ParsedMessage::references() const {
    std::vector<std::string> ids;
    const std::string* value = headers.find("References");
    if (value == nullptr) {
        return ids;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(value->data());
    const auto length = static_cast<int32_t>(value->size());
    int32_t start = 0;
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        UChar32 c;
        // An invalid UTF-8 sequence gives a negative c, so it stays inside the current ID instead
        // of splitting it.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isblank(c)) {
            // Runs of blanks add no empty IDs: "<a@x>  <b@y>" gives "<a@x>" and "<b@y>".
            if (at > start) {
                ids.emplace_back(
                    value->substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            }
            start = i;
        }
    }
    // The last ID has no blank after it, so it is added here.
    if (length > start) {
        ids.emplace_back(value->substr(static_cast<size_t>(start)));
    }
    return ids;
}

std::vector<MailAttachment> ParsedMessage::visibleAttachments() const {
    std::vector<MailAttachment> visible;
    for (const MailAttachment& attachment : attachments) {
        if (htmlBody && shownInPlace(attachment)) {
            continue;
        }
        visible.push_back(attachment);
    }
    return visible;
}

std::vector<MailAttachment> ParsedMessage::inlineImages() const {
    std::vector<MailAttachment> images;
    for (const MailAttachment& attachment : attachments) {
        if (htmlBody && shownInPlace(attachment)) {
            images.push_back(attachment);
        }
    }
    return images;
}

} // namespace qp
