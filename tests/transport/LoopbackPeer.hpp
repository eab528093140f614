#pragma once

#include <functional>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qp::test {

// One scripted server connection on an ephemeral 127.0.0.1 port: the script
// runs on its own thread with the accepted socket and may switch it to TLS.
class LoopbackPeer {
public:
    class Connection {
    public:
        Connection(int fd, SSL_CTX* context) : fd_(fd), context_(context) {}
        ~Connection() {
            if (ssl_) {
                SSL_free(ssl_);
            }
            ::close(fd_);
        }

        // Server side of the TLS handshake; false when it failed.
        bool startTLS() {
            ssl_ = SSL_new(context_);
            SSL_set_fd(ssl_, fd_);
            return SSL_accept(ssl_) == 1;
        }
        bool send(const std::string& bytes) {
            std::size_t offset = 0;
            while (offset < bytes.size()) {
                const long n =
                    ssl_ ? SSL_write(ssl_, bytes.data() + offset,
                                     static_cast<int>(bytes.size() - offset))
                         : ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
                if (n <= 0) {
                    return false;
                }
                offset += static_cast<std::size_t>(n);
            }
            return true;
        }
        // Up to `count` bytes exactly, fewer only at end of stream.
        std::string receive(std::size_t count) {
            std::string bytes;
            char buffer[65536];
            while (bytes.size() < count) {
                const std::size_t want = std::min(sizeof buffer, count - bytes.size());
                const long n = ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(want))
                                    : ::recv(fd_, buffer, want, 0);
                if (n <= 0) {
                    break;
                }
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
            return bytes;
        }
        // Waits for the client to go away (end of stream or error).
        void drain() {
            while (!receive(1).empty()) {
            }
        }
        // Closes with a TCP reset instead of an orderly end.
        void reset() {
            linger hard{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        void closeTLS() {
            if (ssl_) {
                SSL_shutdown(ssl_);
            }
        }

    private:
        int fd_;
        SSL_CTX* context_;
        SSL* ssl_ = nullptr;
    };

    // certificate/key: PEM files for TLS (may be empty when the script never
    // switches to TLS).
    LoopbackPeer(std::function<void(Connection&)> script, const std::string& certificate = {},
                 const std::string& key = {}, std::function<void(SSL_CTX*)> tweak = {}) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (tweak) {
            tweak(context_);
        }
        if (!certificate.empty()) {
            SSL_CTX_use_certificate_chain_file(context_, certificate.c_str());
            SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM);
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            Connection connection(fd, context_);
            script(connection);
        });
    }
    ~LoopbackPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }

private:
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace qp::test
