/*
 * Opens a TCP connection to a mail server and moves bytes over it, in the clear, with TLS from the
 * first byte, or with TLS started later by startTLS. The socket is non-blocking: each wait goes
 * through waitFor, which polls the socket together with an eventfd that close() writes to from
 * another thread, and which fails once pace_'s deadline has passed. read, write and startTLS call
 * ensureOpen first, which connects on first use and stores any failure other than cancellation in
 * failure_, so every later call rethrows it instead of reconnecting. TLS runs over a custom BIO
 * that sends with MSG_NOSIGNAL. Socket and OpenSSL errors are turned into closedError,
 * silentError, slowError or NetworkError. beginCommand restarts pace_ for each command.
 */
#include "net/StreamTransport.hpp"

#include "model/MailError.hpp"
#include "net/MailTransport.hpp"
#include "net/NetworkError.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qp {

namespace {

MailError closedError() {
    return MailError::protocolError("The server closed the connection.");
}

MailError silentError() {
    return MailError::protocolError("The server stopped responding.");
}

MailError slowError() {
    return MailError::protocolError("The server is answering too slowly.");
}

// Resets, broken pipes and aborted connections count as the server closing the connection, not as
// a network failure.
bool isResetErrno(int error) {
    return error == ECONNRESET || error == EPIPE || error == ECONNABORTED;
}

// A socket BIO that sends with MSG_NOSIGNAL: OpenSSL's own writes with write(),
// and a peer that resets the connection would raise SIGPIPE and end the process.
int bioWrite(BIO* bio, const char* data, int length) {
    // The descriptor is carried in the BIO's data pointer as an integer, stored there by
    // handshake(); it does not point to memory.
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
        // Would-block and interrupted sends set the retry flag, so SSL_get_error reports
        // SSL_ERROR_WANT_WRITE and the caller polls and tries again. Any other error leaves the
        // flag clear, so OpenSSL sees a syscall failure with errno still set.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_write(bio);
        }
        return -1;
    }
    return static_cast<int>(sent);
}

int bioRead(BIO* bio, char* data, int length) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    // A return of 0 passes straight through as end of stream, which OpenSSL then reports as EOF.
    const ssize_t received = ::recv(fd, data, static_cast<std::size_t>(length), 0);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_read(bio);
        }
        return -1;
    }
    return static_cast<int>(received);
}

// Only a flush is reported as handled: bioWrite hands every byte to send() at once, so nothing is
// held back. Every other control returns 0.
long bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Marks the BIO as ready for use; it allocates nothing, because its only state is the descriptor
// set later.
int bioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    // Built once, under the language's thread-safe static initialisation, and never freed; every
    // connection shares it.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* created =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qp-mail-socket");
        BIO_meth_set_write(created, bioWrite);
        BIO_meth_set_read(created, bioRead);
        BIO_meth_set_ctrl(created, bioControl);
        BIO_meth_set_create(created, bioCreate);
        return created;
    }();
    return method;
}

// "[::1]" is dialled and checked as "::1".
std::string bareHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool isAddressLiteral(const std::string& host) {
    // Sized for an IPv6 address, the larger of the two families, so the IPv4 attempt fits as well.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string openSSLReason() {
    // Only the earliest queued error is reported. The rest are cleared so they cannot leak into a
    // later SSL_get_error.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "unknown error";
    }
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown error";
}

} // namespace

StreamTransport::StreamTransport(std::string host, int port, std::shared_ptr<ssl_ctx_st> context,
                                 bool tlsFromStart, std::chrono::milliseconds timeout,
                                 TransferPace::Rule pace)
    : host_(bareHost(host)), port_(port), context_(std::move(context)), tlsFromStart_(tlsFromStart),
      timeout_(timeout), pace_(pace) {
    // If this fails, wakeFd_ stays -1 and connectSocket refuses to connect, reporting EMFILE.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Connecting, the handshake and the greeting make the first command.
    pace_.begin(Clock::now());
}

void StreamTransport::beginCommand() {
    pace_.begin(Clock::now());
}

StreamTransport::~StreamTransport() {
    if (ssl_) {
        SSL_free(ssl_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void StreamTransport::close() noexcept {
    closed_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // Wakes any thread blocked in waitFor's poll; that thread then sees closed_ and throws
        // cancelled.
        [[maybe_unused]] const auto ignored = ::write(wakeFd_, &one, sizeof one);
    }
    // Taken so that the shutdown cannot race connectSocket, which swaps or closes fd_ under the
    // same lock.
    std::lock_guard guard(socketLock_);
    if (fd_ >= 0) {
        // The descriptor itself is released with the object, so a thread still
        // polling it never sees it reused.
        ::shutdown(fd_, SHUT_RDWR);
    }
}

void StreamTransport::throwIfClosed() const {
    if (closed_) {
        throw MailError::cancelled();
    }
}

bool StreamTransport::waitFor(short events, Clock::time_point deadline) {
    for (;;) {
        throwIfClosed();
        const auto now = Clock::now();
        // The pace deadline is checked first, so a transfer that is too slow fails as slowError
        // even when the caller's own deadline still has time left.
        if (now >= pace_.deadline()) {
            throw slowError();
        }
        // Sleeps until the earlier of the two deadlines. Example: with the caller's deadline 5 s
        // away and the pace deadline 2 s away, poll waits at most 2000 ms and the loop then throws
        // slowError.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(deadline, pace_.deadline()) - now);
        if (deadline <= now) {
            return false;
        }
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        // The wait is capped at 2^30 ms so that it fits poll's int argument.
        const int ready =
            ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw NetworkError(std::string("Waiting for the server failed (") +
                               std::strerror(errno) + ").");
        }
        throwIfClosed();
        // A return with only the eventfd ready has already been handled by the throwIfClosed check
        // just above.
        if (ready > 0 && fds[0].revents != 0) {
            // Errors and hang-ups are ready too: the next call reports them.
            return true;
        }
    }
}

void StreamTransport::ensureOpen() {
    throwIfClosed();
    // A connection that failed once is never retried: the same exception is rethrown.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    try {
        if (fd_ < 0) {
            connectSocket();
        }
        if (tlsFromStart_ && !ssl_) {
            handshake();
        }
    } catch (const MailError& error) {
        // Cancellation is not stored: closed_ stays true, so every later call fails through
        // throwIfClosed anyway.
        if (error.kind() != MailError::Kind::cancelled) {
            failure_ = std::current_exception();
        }
        throw;
    } catch (...) {
        failure_ = std::current_exception();
        throw;
    }
}

void StreamTransport::connectSocket() {
    const std::string where = host_ + ":" + std::to_string(port_);
    if (wakeFd_ < 0) {
        throw NetworkError("Could not connect to " + where + " (" + std::strerror(EMFILE) + ").");
    }
    const int port = connectionPort(port_);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Asks only for address families that this host has an address configured for.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        throw NetworkError("Could not find the server " + host_ + " (" + ::gai_strerror(resolved) +
                           ").");
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    // Only the error from the last address tried is reported.
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    for (addrinfo* address = found; address; address = address->ai_next) {
        throwIfClosed();
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        {
            // fd_ is published before connect so that close() on another thread can shut it down
            // while waitFor polls it.
            std::lock_guard guard(socketLock_);
            fd_ = fd;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Each address gets its own full timeout_. Example: two addresses and a 30 s
                // timeout can take up to 60 s before the final error.
                if (waitFor(POLLOUT, Clock::now() + timeout_)) {
                    // SO_ERROR holds the outcome of the non-blocking connect; 0 means connected.
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                } else {
                    error = ETIMEDOUT;
                    timedOut = true;
                }
            }
        }
        // On success the socket stays non-blocking, as read and write expect.
        if (error == 0) {
            return;
        }
        lastError = error;
        // The descriptor is closed under the lock, so close() never calls shutdown on a descriptor
        // that has already been closed.
        std::lock_guard guard(socketLock_);
        ::close(fd_);
        fd_ = -1;
    }
    // Reports "timed out" if any address timed out, even when a later address failed for another
    // reason.
    throw NetworkError("Could not connect to " + where + " (" +
                       (timedOut ? std::string("timed out") : std::strerror(lastError)) + ").");
}

void StreamTransport::handshake() {
    ERR_clear_error();
    SSL* ssl = SSL_new(context_.get());
    if (!ssl) {
        throw NetworkError("Could not start TLS (" + openSSLReason() + ").");
    }
    // Stored at once, so the destructor frees it even if a later step throws.
    ssl_ = ssl;
    BIO* bio = BIO_new(socketMethod());
    if (!bio) {
        throw NetworkError("Could not start TLS (" + openSSLReason() + ").");
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd_)));
    // One BIO serves both directions. SSL_set_bio gives it to the SSL object, so SSL_free releases
    // it.
    SSL_set_bio(ssl, bio, bio);
    // Lets SSL_write return after part of the buffer, so write() can advance its offset and renew
    // its deadline after each piece.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (isAddressLiteral(host_)) {
        // Certificates name addresses in IP entries, which SSL_set1_host ignores;
        // SNI carries names only (RFC 6066 section 3).
        X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
        if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host_.c_str()) != 1) {
            throw NetworkError("Could not start TLS (bad address " + host_ + ").");
        }
    } else {
        // A "*" in a certificate name must stand for a whole label; forms such as "w*.example" do
        // not match.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl, host_.c_str()) != 1 ||
            SSL_set_tlsext_host_name(ssl, host_.c_str()) != 1) {
            throw NetworkError("Could not start TLS (bad host name " + host_ + ").");
        }
    }
    // With no callback, the handshake fails when the chain does not verify against context_'s
    // trust anchors or the name or address does not match.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    SSL_set_connect_state(ssl);

    // One deadline covers the whole handshake; it is not renewed after each step, unlike the
    // deadline in write.
    auto deadline = Clock::now() + timeout_;
    for (;;) {
        const int result = SSL_do_handshake(ssl);
        if (result == 1) {
            return;
        }
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                throw silentError();
            }
            continue;
        }
        // The verify result is checked first, so a rejected certificate is reported with its
        // reason rather than as a generic handshake failure.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            throw NetworkError("The certificate of " + host_ + " is not trusted (" +
                               X509_verify_cert_error_string(verify) + ").");
        }
        // failTLS always throws, so the loop ends here.
        failTLS(result, "The TLS handshake");
    }
}

void StreamTransport::failTLS(int result, const char* operation) {
    const int error = SSL_get_error(ssl_, result);
    // errno is saved before the error-queue calls below can change it.
    const int savedErrno = errno;
    if (error == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        throw closedError();
    }
    if (error == SSL_ERROR_SYSCALL) {
        const unsigned long queued = ERR_peek_error();
        ERR_clear_error();
        // A syscall error with nothing queued and errno 0 or a reset means the peer went away
        // without a TLS close, which is reported as a closed connection.
        if (queued == 0 && (savedErrno == 0 || isResetErrno(savedErrno))) {
            throw closedError();
        }
        throw NetworkError(std::string(operation) + " failed (" + std::strerror(savedErrno) + ").");
    }
    const unsigned long code = ERR_peek_error();
    // OpenSSL reports a peer that vanished mid-record as an SSL-library error with this reason; it
    // is treated as a close too.
    if (ERR_GET_LIB(code) == ERR_LIB_SSL &&
        ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        throw closedError();
    }
    throw NetworkError(std::string(operation) + " failed (" + openSSLReason() + ").");
}

void StreamTransport::startTLS() {
    ensureOpen();
    // When TLS starts with the connection, ensureOpen has already made ssl_, so only a plaintext
    // connection can be upgraded.
    if (ssl_) {
        throw MailError::protocolError("The connection already uses TLS.");
    }
    // A failed upgrade is stored like a failure in ensureOpen: the connection is left in an
    // unknown TLS state and cannot be used again.
    try {
        handshake();
    } catch (const MailError& error) {
        if (error.kind() != MailError::Kind::cancelled) {
            failure_ = std::current_exception();
        }
        throw;
    } catch (...) {
        failure_ = std::current_exception();
        throw;
    }
}

std::string StreamTransport::read() {
    ensureOpen();
    // One scratch buffer per connection: a fresh 256 KiB per read would be
    // cleared again for every short line.
    if (scratch_.size() < Limits::readChunkBytes) {
        scratch_.resize(Limits::readChunkBytes);
    }
    char* const chunk = scratch_.data();
    // The deadline runs from the start of the call. A read returns as soon as any bytes arrive, so
    // it limits only the wait for the first of them.
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
        throwIfClosed();
        if (ssl_) {
            // SSL_read first: bytes it already holds decrypted never wait on poll.
            ERR_clear_error();
            const int result = SSL_read(ssl_, chunk, static_cast<int>(Limits::readChunkBytes));
            if (result > 0) {
                pace_.moved(static_cast<std::size_t>(result));
                return std::string(chunk, static_cast<std::size_t>(result));
            }
            const int error = SSL_get_error(ssl_, result);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                    throw silentError();
                }
                continue;
            }
            // If close() shut the socket, the caller sees cancellation rather than the TLS error
            // it caused.
            throwIfClosed();
            // failTLS throws, so the plain recv below runs only when ssl_ is null.
            failTLS(result, "Reading from the server");
        }
        const ssize_t received = ::recv(fd_, chunk, Limits::readChunkBytes, 0);
        if (received > 0) {
            pace_.moved(static_cast<std::size_t>(received));
            return std::string(chunk, static_cast<std::size_t>(received));
        }
        // Zero is an orderly end of stream; if it came from close(), the caller sees cancellation
        // instead.
        if (received == 0) {
            throwIfClosed();
            throw closedError();
        }
        awaitAfterSocketError(errno, POLLIN, deadline, "Reading from the server");
    }
}

void StreamTransport::awaitAfterSocketError(int error, short events, Clock::time_point deadline,
                                            const char* what) {
    // After a would-block, waits for readiness and returns, so the caller's loop retries the call.
    // Every other error throws.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        if (!waitFor(events, deadline)) {
            throw silentError();
        }
        return;
    }
    throwIfClosed();
    if (isResetErrno(error)) {
        throw closedError();
    }
    throw NetworkError(std::string(what) + " failed (" + std::strerror(error) + ").");
}

void StreamTransport::write(std::string_view bytes) {
    ensureOpen();
    std::size_t offset = 0;
    // The time-out counts from the last progress, so a large message on a slow
    // line is not cut off while it is still moving.
    auto deadline = Clock::now() + timeout_;
    while (offset < bytes.size()) {
        throwIfClosed();
        const std::size_t left = bytes.size() - offset;
        if (ssl_) {
            ERR_clear_error();
            // SSL_write takes an int length, so the data goes out in pieces of at most 2^30 bytes.
            const int piece = static_cast<int>(std::min<std::size_t>(left, 1 << 30));
            const int result = SSL_write(ssl_, bytes.data() + offset, piece);
            if (result > 0) {
                offset += static_cast<std::size_t>(result);
                pace_.moved(static_cast<std::size_t>(result));
                deadline = Clock::now() + timeout_;
                continue;
            }
            const int error = SSL_get_error(ssl_, result);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                    throw silentError();
                }
                continue;
            }
            throwIfClosed();
            failTLS(result, "Writing to the server");
        }
        const ssize_t sent = ::send(fd_, bytes.data() + offset, left, MSG_NOSIGNAL);
        // Each piece that goes out counts as progress for pace_ and pushes the silence deadline
        // forward by timeout_.
        if (sent >= 0) {
            offset += static_cast<std::size_t>(sent);
            pace_.moved(static_cast<std::size_t>(sent));
            deadline = Clock::now() + timeout_;
            continue;
        }
        // After a would-block send, waits for the socket to become writable; resets, pipes and
        // other errors throw from there.
        awaitAfterSocketError(errno, POLLOUT, deadline, "Writing to the server");
    }
}

} // namespace qp
