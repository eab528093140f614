/*
 * Wraps httplib's SSLServer. The constructor loads the certificate chain and key into its TLS
 * context and then applies the optional tweak. start() binds an ephemeral loopback port and runs
 * listen on its own thread, and the destructor stops and joins that thread.
 */
#include "support/HTTPSTestServer.hpp"

#include <chrono>
#include <stdexcept>

namespace qp::test {

HTTPSTestServer::HTTPSTestServer(const TestCertificates::Pair& certificate,
                                 std::function<void(SSL_CTX&)> tweak)
    : server_([certificate, tweak](SSL_CTX& context) {
          if (SSL_CTX_use_certificate_chain_file(&context, certificate.certificate.c_str()) != 1 ||
              SSL_CTX_use_PrivateKey_file(&context, certificate.key.c_str(), SSL_FILETYPE_PEM) !=
                  1) {
              // Returning false from the setup callback leaves the server invalid, which the check
              // below turns into an exception.
              return false;
          }
          if (tweak) {
              tweak(context);
          }
          return true;
      }) {
    if (!server_.is_valid()) {
        throw std::runtime_error("HTTPS test server could not load its certificate");
    }
}

HTTPSTestServer::~HTTPSTestServer() {
    // Joinable only after start(); a server that was never started has no thread to stop.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

void HTTPSTestServer::start() {
    // Gives the chosen port, or a non-positive value when binding fails.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("HTTPS test server could not bind");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string HTTPSTestServer::url(std::string_view path, std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

} // namespace qp::test
