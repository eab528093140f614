// The SMTP client's text functions on arbitrary bytes. What goes after DATA
// holds CR only before LF and LF only after CR, has no line that is a lone
// dot before the terminator, and unstuffs back to the input with its line ends
// made CR LF. An address that passes the check can carry no byte that splits
// or ends a command line.
#include "model/MailError.hpp"
#include "smtp/SMTPClient.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The input with every CR LF, bare CR and bare LF made CR LF, and CR LF added
// at the end unless there already.
std::string normalized(std::string_view input) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' || input[i] == '\n') {
            if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
        } else {
            out += input[i];
        }
    }
    if (!out.ends_with("\r\n")) {
        out += "\r\n";
    }
    return out;
}

void checkDataBody(std::string_view input) {
    const std::string body = qp::SMTPClient::dataBody(input);
    require(body.ends_with("\r\n.\r\n"));
    std::string unstuffed;
    std::size_t lineStart = 0;
    const std::size_t end = body.size() - 3; // before the terminator
    while (lineStart < end) {
        const std::size_t lf = body.find('\n', lineStart);
        require(lf != std::string::npos && lf < end && lf > lineStart && body[lf - 1] == '\r');
        const std::string_view line(body.data() + lineStart, lf - 1 - lineStart);
        require(line.find('\r') == std::string_view::npos);
        require(line != ".");
        unstuffed.append(line.starts_with('.') ? line.substr(1) : line).append("\r\n");
        lineStart = lf + 1;
    }
    require(unstuffed == normalized(input));
}

void checkAddress(const std::string& input) {
    try {
        qp::SMTPClient::validateAddress(input);
    } catch (const qp::MailError&) {
        return;
    }
    require(input.find_first_of("\r\n\t\v\f <>,;\"()[]\\") == std::string::npos);
    const std::size_t at = input.find('@');
    require(at != std::string::npos && at > 0 && at + 1 < input.size());
    require(input.find('@', at + 1) == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkDataBody(input);
    checkAddress(input);
    return 0;
}
