/*
 * Turns a value into one IMAP string: a quoted string with backslashes and quotes escaped when
 * every byte is printable ASCII (a"b becomes "a\"b"), otherwise a literal of the bytes.
 */
#include "imap/IMAPArg.hpp"

namespace qp {

IMAPArg IMAPArg::quoted(std::string_view value) {
    for (const char byte : value) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code > 0x7E) {
            return literal(std::string(value));
        }
    }
    std::string quoted = "\"";
    for (const char byte : value) {
        if (byte == '\\' || byte == '"') {
            quoted += '\\';
        }
        quoted += byte;
    }
    quoted += '"';
    return text(std::move(quoted));
}

} // namespace qp
