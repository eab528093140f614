#include "app/reader/BodyRenderer.hpp"

#include "html/HTMLSanitizer.hpp"
#include "html/PlainTextRenderer.hpp"

namespace qp::BodyRenderer {

std::map<std::string, InlineImage> inlineImages(const ParsedMessage& message) {
    std::map<std::string, InlineImage> images;
    for (const MailAttachment& attachment : message.attachments) {
        if (attachment.contentID) {
            images[*attachment.contentID] = InlineImage{attachment.mimeType, attachment.data};
        }
    }
    return images;
}

SanitizedHTML render(const ParsedMessage& message, bool allowRemoteImages) {
    if (!message.htmlBody) {
        return HTMLSanitizer::render(message.textBody.value_or(std::string()));
    }
    SanitizerOptions options;
    options.allowRemoteImages = allowRemoteImages;
    options.inlineImages = inlineImages(message);
    options.indirectLinks = true;
    return HTMLSanitizer::sanitize(*message.htmlBody, options);
}

} // namespace qp::BodyRenderer
