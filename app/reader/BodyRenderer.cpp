#include "app/reader/BodyRenderer.hpp"

#include "html/HTMLSanitizer.hpp"
#include "html/HTMLText.hpp"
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

namespace {

// The sanitized document's size without the data: sources of its images.
// Only attributes count: a raw "<" in the sanitizer's output always opens a
// tag and a value never holds a raw ">", so text that merely reads like an
// attribute is told apart.
std::size_t withoutImageData(std::string_view document) {
    constexpr std::string_view source = "src=\"data:";
    std::size_t size = document.size();
    bool inTag = false;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        if (c == '<' || c == '>') {
            inTag = c == '<';
        } else if (inTag && c == 's' && document.substr(i, source.size()) == source) {
            const std::size_t valueStart = i + source.size() - std::string_view("data:").size();
            const std::size_t valueEnd = document.find('"', valueStart);
            if (valueEnd == std::string_view::npos) {
                break;
            }
            size -= valueEnd - valueStart;
            i = valueEnd;
        }
    }
    return size;
}

} // namespace

std::size_t elementCount(std::string_view markup) {
    std::size_t count = 0;
    for (std::size_t at = markup.find('<'); at != std::string_view::npos && at + 1 < markup.size();
         at = markup.find('<', at + 1)) {
        const char next = markup[at + 1];
        count += (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ? 1 : 0;
    }
    return count;
}

namespace {

SanitizedHTML sanitizedForSize(const std::string& html) {
    SanitizerOptions options;
    options.indirectLinks = true;
    return HTMLSanitizer::sanitize(html, options);
}

} // namespace

std::size_t layoutSize(const ParsedMessage& message) {
    if (!message.htmlBody) {
        return message.textBody ? message.textBody->size() : 0;
    }
    // Markup within the size needs no closer look. Past it, what counts is
    // what the web view would get: images written as data: URLs are left
    // out, and nothing the sender wrote can pass for one. Content-ID images
    // stay out of it too, as they are attachments.
    if (message.htmlBody->size() <= plainTextFrom) {
        return message.htmlBody->size();
    }
    return withoutImageData(sanitizedForSize(*message.htmlBody).document);
}

bool showsAsPlainText(const ParsedMessage& message) {
    if (!message.htmlBody) {
        return layoutSize(message) > plainTextFrom;
    }
    // Markup within both limits needs no closer look (the sanitizer adds no
    // elements but the few of its document's head); past either, the
    // sanitized document decides.
    const std::string& html = *message.htmlBody;
    if (html.size() <= plainTextFrom && elementCount(html) <= plainTextFromElements) {
        return false;
    }
    const std::string document = sanitizedForSize(html).document;
    return withoutImageData(document) > plainTextFrom ||
           elementCount(document) > plainTextFromElements;
}

std::string plainText(const ParsedMessage& message) {
    // The web view would show the HTML body whenever there is one, whatever
    // text parts lie beside it; so its text is what stands in for it.
    if (message.htmlBody) {
        return HTMLSanitizer::plainText(*message.htmlBody);
    }
    return message.textBody.value_or(std::string());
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
