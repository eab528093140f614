/*
 * Header lookup and replacement, both matching names without regard to ASCII case.
 */
#include "net/HTTPRequest.hpp"

#include "util/UnicodeText.hpp"

namespace qp {

void HTTPRequest::setHeader(std::string name, std::string value) {
    // Removing first means setting "content-type" and then "Content-Type" leaves one header,
    // appended at the end.
    std::erase_if(headers, [&](const auto& header) {
        return text::equalsIgnoringAsciiCase(header.first, name);
    });
    headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (text::equalsIgnoringAsciiCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace qp
