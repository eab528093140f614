#pragma once

#include "net/MailTransport.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qp {

// The buffered reader that the IMAP and SMTP clients put on a transport: lines
// ending in LF and exact byte counts (IMAP literals). One per connection.
class LineReader {
public:
    struct Limits {
        // Bytes buffered without an LF before a line is refused (2^24 - 1).
        static constexpr std::size_t maxLineBytes = 16'777'215;
        // The largest byte count one readBytes may ask for (100 MiB).
        static constexpr std::size_t maxReadBytes = 104'857'600;
    };

    explicit LineReader(std::shared_ptr<MailTransport> transport)
        : transport_(std::move(transport)) {}

    // The connection read from; the clients write through it too.
    MailTransport& transport() const { return *transport_; }
    const std::shared_ptr<MailTransport>& sharedTransport() const { return transport_; }

    // The next line without its LF and without one CR right before it.
    // Throws MailError::protocolError "Server response too long." when more
    // than maxBytes (at most maxLineBytes) are buffered without an LF;
    // transport errors pass on.
    std::string readLine(std::size_t maxBytes = Limits::maxLineBytes);

    // Exactly `count` bytes. Throws "Server response too large." before
    // reading anything when count exceeds maxReadBytes.
    std::string readBytes(std::size_t count);

    // Bytes received and not yet consumed. A client must see it empty before
    // it switches the connection to TLS.
    std::string_view buffer() const { return std::string_view(buffer_).substr(start_); }

private:
    // Appends one chunk from the transport, first dropping consumed bytes.
    void fill();

    std::shared_ptr<MailTransport> transport_;
    // Unread bytes are buffer_[start_...]: consuming a line moves start_
    // instead of erasing from the front, so many short lines cost nothing.
    std::string buffer_;
    std::size_t start_ = 0;
};

} // namespace qp
