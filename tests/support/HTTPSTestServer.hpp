#pragma once

#include "support/TestCertificates.hpp"

#include <functional>
#include <httplib.h>
#include <string>
#include <string_view>
#include <thread>

namespace qp::test {

// An HTTPS server on an ephemeral loopback port, running in the test process.
// Register handlers on routes(), then start().
class HTTPSTestServer {
public:
    // tweak may change the TLS context after the certificate is loaded (to cap
    // the protocol version, say).
    explicit HTTPSTestServer(const TestCertificates::Pair& certificate,
                             std::function<void(SSL_CTX&)> tweak = {});
    ~HTTPSTestServer();
    HTTPSTestServer(const HTTPSTestServer&) = delete;
    HTTPSTestServer& operator=(const HTTPSTestServer&) = delete;

    httplib::Server& routes() { return server_; }
    void start();
    int port() const { return port_; }
    // "https://<host>:<port><path>".
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace qp::test
