#include "app/reader/BodyRenderer.hpp"

#include "html/HTMLSanitizer.hpp"
#include "html/HTMLText.hpp"
#include "html/PlainTextRenderer.hpp"
#include "util/UnicodeText.hpp"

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

// Where a URL written in markup ends: at a quote, a bracket or white space.
bool endsURL(char c) {
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' || c == ' ' ||
           c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::size_t withoutDataURLs(std::string_view markup) {
    std::size_t size = markup.size();
    constexpr std::string_view data = "data:";
    for (std::size_t i = 0; i + data.size() <= markup.size();) {
        if ((markup[i] | 0x20) != 'd' ||
            !text::equalsIgnoringAsciiCase(markup.substr(i, data.size()), data)) {
            ++i;
            continue;
        }
        std::size_t end = i + data.size();
        while (end < markup.size() && !endsURL(markup[end])) {
            ++end;
        }
        size -= end - i;
        i = end;
    }
    return size;
}

} // namespace

std::size_t layoutSize(const ParsedMessage& message) {
    if (message.htmlBody) {
        return withoutDataURLs(*message.htmlBody);
    }
    return message.textBody ? message.textBody->size() : 0;
}

bool showsAsPlainText(const ParsedMessage& message) {
    return layoutSize(message) > plainTextFrom;
}

std::string plainText(const ParsedMessage& message) {
    if (message.textBody && !message.textBody->empty()) {
        return *message.textBody;
    }
    return HTMLSanitizer::plainText(message.htmlBody.value_or(std::string()));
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
