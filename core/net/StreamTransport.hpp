#pragma once

#include "net/MailTransport.hpp"
#include "net/TransferPace.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace qp {

// A MailTransport over a POSIX TCP socket, with TLS by OpenSSL: TLS 1.2 or
// later, the peer's certificate checked against the context's trust anchors
// and against the host name (or the address, for an address literal), SNI for
// names. Nothing happens on construction: name resolution, connecting and an
// initial TLS handshake run at the first read or write, so their failures
// surface there. Every wait is a poll with the time-out; close() from another
// thread wakes it. Writes never raise SIGPIPE.
class StreamTransport final : public MailTransport {
public:
    struct Limits {
        // Seconds a read, a write or a connection step may go without progress.
        static constexpr double timeout = 60;
        // The most bytes one read hands out.
        static constexpr std::size_t readChunkBytes = 262'144;
        // Every command may take five minutes, and one second more for each
        // KiB it moves: a 25 MB APPEND may take seven hours, a line at dial-up
        // speed keeps far ahead, and a server trickling a byte at a time is
        // cut off after the five minutes.
        static constexpr TransferPace::Rule pace{std::chrono::minutes(5), 1024};
    };

    // tlsFromStart: the connection speaks TLS from its first byte.
    StreamTransport(std::string host, int port, std::shared_ptr<ssl_ctx_st> context,
                    bool tlsFromStart,
                    std::chrono::milliseconds timeout =
                        std::chrono::milliseconds(static_cast<long long>(Limits::timeout * 1000)),
                    TransferPace::Rule pace = Limits::pace);
    ~StreamTransport() override;
    StreamTransport(const StreamTransport&) = delete;
    StreamTransport& operator=(const StreamTransport&) = delete;

    // Failures: MailError::protocolError "The server closed the connection."
    // (end of stream, reset), "The server stopped responding." (time-out) or
    // "The server is answering too slowly." (past the pace's deadline);
    // MailError::cancelled after close(); NetworkError for everything else
    // (unknown host, refused connection, a certificate that fails the checks).
    void write(std::string_view bytes) override;
    std::string read() override;
    void startTLS() override;
    void close() noexcept override;
    void beginCommand() override;

private:
    using Clock = std::chrono::steady_clock;

    void ensureOpen();
    void connectSocket();
    void handshake();
    // Waits until the socket is ready for `events` (poll flags). False on
    // time-out; throws MailError::cancelled when close() was called, and the
    // slow-server error once the pace's deadline has passed.
    bool waitFor(short events, Clock::time_point deadline);
    // After a failed recv or send: waits for `events` when the socket would
    // block (returns, so the caller tries again); otherwise throws what the
    // failure means (closed, silent, or the system's error for `what`).
    void awaitAfterSocketError(int error, short events, Clock::time_point deadline,
                               const char* what);
    void throwIfClosed() const;
    [[noreturn]] void failTLS(int result, const char* operation);

    const std::string host_;
    const int port_;
    const std::shared_ptr<ssl_ctx_st> context_;
    const bool tlsFromStart_;
    const std::chrono::milliseconds timeout_;
    TransferPace pace_;

    std::mutex socketLock_; // guards fd_ against a concurrent close()
    int fd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> closed_ = false;
    ssl_st* ssl_ = nullptr;
    std::vector<char> scratch_;
    // A failed connection or handshake is rethrown by every later call.
    std::exception_ptr failure_;
};

} // namespace qp
