// libFuzzer target: any bytes parse into a message without a crash, a hang or
// a sanitizer report, and every text the reader gets is valid UTF-8.
#include "mime/MIMEParser.hpp"
#include "util/Utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qp::ParsedMessage message = qp::MIMEParser::parse(bytes);
    auto check = [](std::string_view text) {
        if (!qp::utf8::isValid(text)) {
            std::abort();
        }
    };
    check(message.subject());
    for (const auto& address : message.from()) {
        check(address.fullDisplay());
    }
    if (message.textBody) {
        check(*message.textBody);
    }
    if (message.htmlBody) {
        check(*message.htmlBody);
    }
    for (const auto& attachment : message.attachments) {
        check(attachment.filename);
        if (attachment.filename.empty() || attachment.filename.size() > 255 ||
            attachment.filename.find('/') != std::string::npos) {
            std::abort();
        }
    }
    (void)message.visibleAttachments();
    (void)message.references();
    (void)message.date();
    return 0;
}
