#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qp {

// One connection to a mail server: the byte road under the IMAP and SMTP
// clients. Used by one thread at a time, except close(), which may come from
// any thread and wakes an operation blocked in another.
class MailTransport {
public:
    virtual ~MailTransport() = default;

    // Sends all of the bytes.
    virtual void write(std::string_view bytes) = 0;
    // The next chunk of received bytes, never empty: end of stream and
    // silence are failures (MailError::protocolError "The server closed the
    // connection." / "The server stopped responding.").
    virtual std::string read() = 0;
    // Switches the open connection to TLS in place; every later read and
    // write goes through TLS.
    virtual void startTLS() = 0;
    // Tears the connection down at once; never fails.
    virtual void close() noexcept = 0;
    // A new command begins: the time its waits may take counts afresh
    // (TransferPace). The clients call it before each command's first write.
    virtual void beginCommand() {}
};

// Opens a connection to host and port, with TLS from the first byte when tls
// is true. The IMAP and SMTP clients receive one and never open sockets
// themselves, so tests can hand in scripted connections.
using MailTransportFactory =
    std::function<std::shared_ptr<MailTransport>(const std::string& host, int port, bool tls)>;

// A stored port as a connection uses it. A stored account list can hold any
// number; one outside 1 to 65535 is refused (MailError::unsupported) rather
// than narrowed onto some other port.
int connectionPort(std::int64_t port);

} // namespace qp
