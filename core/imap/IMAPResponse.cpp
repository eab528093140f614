#include "imap/IMAPResponse.hpp"

#include "imap/IMAPLimits.hpp"
#include "model/MailError.hpp"
#include "util/Utf8.hpp"

#include <algorithm>

namespace qp {

namespace {

bool isSpace(char byte) {
    return byte == ' ' || byte == '\r' || byte == '\n';
}

// An untagged SEARCH answer keeps its numbers as one atom of raw text, read
// in place by the search: a large mailbox would otherwise cost a value per
// message. True when the response was one.
bool readSearchNumbers(std::string_view bytes, std::size_t at, IMAPResponse& response) {
    while (at < bytes.size() && isSpace(bytes[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < bytes.size() && !isSpace(bytes[at])) {
        ++at;
    }
    const std::string_view word = bytes.substr(start, at - start);
    if (word.size() != 6 || imapUpper(word) != "SEARCH") {
        return false;
    }
    response.values.push_back(IMAPValue::atom(std::string(word)));
    std::string_view rest = bytes.substr(at);
    while (!rest.empty() && isSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && isSpace(rest.back())) {
        rest.remove_suffix(1);
    }
    if (!rest.empty()) {
        // Every text a response holds is UTF-8, as the other atoms are.
        response.values.push_back(
            IMAPValue::atom(utf8::isValid(rest) ? std::string(rest) : utf8::decodeLossy(rest)));
    }
    return true;
}

// A heap block of `bytes` as the allocator hands it out: its header, rounded
// up to 16 bytes, never under 32.
std::size_t blockBytes(std::size_t bytes) {
    return bytes == 0 ? 0 : std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

std::size_t heapBytes(const std::string& text) {
    // Short strings live inside the object.
    return text.capacity() > std::string().capacity() ? blockBytes(text.capacity() + 1) : 0;
}

std::size_t heapBytes(const std::vector<IMAPValue>& values) {
    std::size_t total = blockBytes(values.capacity() * sizeof(IMAPValue));
    for (const auto& value : values) {
        total += heapBytes(value.raw()) + heapBytes(value.items());
    }
    return total;
}

} // namespace

std::size_t IMAPResponse::keptBytes() const {
    return sizeof(IMAPResponse) + heapBytes(tag) + heapBytes(values);
}

std::string imapUpper(std::string_view text) {
    std::string upper(text);
    for (char& byte : upper) {
        if (byte >= 'a' && byte <= 'z') {
            byte = static_cast<char>(byte - 'a' + 'A');
        }
    }
    return upper;
}

std::string IMAPResponse::text() const {
    std::string joined;
    bool first = true;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const auto piece = values[i].text();
        if (!piece) {
            continue;
        }
        if (!first) {
            joined += ' ';
        }
        joined += *piece;
        first = false;
    }
    return joined;
}

std::string IMAPResponse::upperText(std::size_t index) const {
    if (index >= values.size()) {
        return {};
    }
    const auto text = values[index].text();
    return text ? imapUpper(*text) : std::string();
}

std::string IMAPResponse::statusText(std::string_view bytes) {
    const auto lineEnd = bytes.find_first_of("\r\n");
    std::string_view line = bytes.substr(0, lineEnd);
    // The tag, then the status word, each after its spaces.
    for (int word = 0; word < 2; ++word) {
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        const auto end = line.find(' ');
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    while (!line.empty() && line.back() == ' ') {
        line.remove_suffix(1);
    }
    return utf8::isValid(line) ? std::string(line) : utf8::decodeLossy(line);
}

IMAPResponse IMAPResponse::parse(std::string_view bytes) {
    IMAPValue::Cursor cursor{bytes, 0, 0};
    std::size_t& at = cursor.position;
    while (at < bytes.size() && isSpace(bytes[at])) {
        ++at;
    }
    const std::size_t tokenStart = at;
    // The line end closes the token too, so a bare "Q3" or "+" on its own
    // line is that tag or a continuation.
    while (at < bytes.size() && !isSpace(bytes[at])) {
        ++at;
    }
    const std::string token = utf8::decodeLossy(bytes.substr(tokenStart, at - tokenStart));

    IMAPResponse response;
    if (token == "*") {
        response.kind = Kind::untagged;
    } else if (token == "+") {
        response.kind = Kind::continuation;
        return response;
    } else {
        response.kind = Kind::tagged;
        response.tag = token;
    }

    if (response.kind == Kind::untagged && readSearchNumbers(bytes, at, response)) {
        return response;
    }
    for (;;) {
        while (at < bytes.size() && isSpace(bytes[at])) {
            ++at;
        }
        if (at >= bytes.size()) {
            return response;
        }
        IMAPValue value;
        const std::size_t countBefore = cursor.valueCount;
        if (IMAPValueParser::parse(cursor, 0, value) == nullptr) {
            response.values.push_back(std::move(value));
            ++cursor.valueCount;
        } else {
            // Skip the byte where the value broke and try again after it; what
            // the failed value had built is gone and no longer counts.
            at = std::min(at + 1, bytes.size());
            cursor.valueCount = countBefore;
        }
        if (cursor.valueCount > IMAPLimits::maxValues) {
            throw MailError::protocolError("Server response too large.");
        }
    }
}

} // namespace qp
