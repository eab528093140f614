#pragma once

#include <string>
#include <string_view>

namespace qp {

// One piece of a command line: text written as it is (callers put the spaces
// in), or a literal sent with the synchronizing handshake.
struct IMAPArg {
    enum class Kind { text, literal };

    Kind kind = Kind::text;
    std::string bytes;

    static IMAPArg text(std::string text) { return {Kind::text, std::move(text)}; }
    static IMAPArg literal(std::string bytes) { return {Kind::literal, std::move(bytes)}; }

    // A string value the server must read as one IMAP string (mailbox names,
    // user names, passwords, search words): a quoted string when every byte is
    // printable ASCII, else a literal of its UTF-8 bytes.
    static IMAPArg quoted(std::string_view value);

    friend bool operator==(const IMAPArg&, const IMAPArg&) = default;
};

} // namespace qp
