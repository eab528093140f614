/*
 * Checks stored ports and builds the factories of real connections. clientContext makes one
 * OpenSSL client context, and a factory passes that one context to each StreamTransport it opens.
 * network() uses the system trust store with the StreamTransport defaults, while trusting() uses
 * one CA file with the given pace and idle time-out.
 */
#include "net/MailTransports.hpp"

#include "model/MailError.hpp"
#include "net/NetworkError.hpp"
#include "net/StreamTransport.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace qp {

int connectionPort(std::int64_t port) {
    // 0 and 70000 are refused here; 993 passes through unchanged.
    if (port < 1 || port > 65535) {
        throw MailError::unsupported("The port " + std::to_string(port) +
                                     " isn't between 1 and 65535.");
    }
    return static_cast<int>(port);
}

namespace {

// A client context: TLS 1.2 or later, the peer always verified. caFile empty
// means the system's trust store.
std::shared_ptr<SSL_CTX> clientContext(const std::string& caFile) {
    // SSL_CTX_free is the deleter, so the context is freed when its last holder releases it.
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        throw NetworkError("Could not set up TLS.");
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Both OpenSSL calls return 1 on success.
    const int loaded = caFile.empty()
                           ? SSL_CTX_set_default_verify_paths(context.get())
                           : SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr);
    if (loaded != 1) {
        // Clears OpenSSL's error queue for this thread so a later, unrelated TLS call does not
        // report this failure.
        ERR_clear_error();
        throw NetworkError("Could not load the trusted certificates.");
    }
    return context;
}

MailTransportFactory factoryWith(std::shared_ptr<SSL_CTX> context, TransferPace::Rule pace,
                                 std::chrono::milliseconds idleTimeout) {
    return [context = std::move(context), pace, idleTimeout](const std::string& host, int port,
                                                             bool tls) {
        return std::make_shared<StreamTransport>(host, port, context, tls, idleTimeout, pace);
    };
}

} // namespace

const MailTransportFactory& MailTransports::network() {
    // Built once, on first use (thread-safe), then only read.
    static const MailTransportFactory factory = [](const std::string& host, int port, bool tls) {
        // The context is made on the first connection, not when network() is called, so a
        // trust-store failure throws from the factory call.
        static const std::shared_ptr<SSL_CTX> context = clientContext({});
        return std::shared_ptr<MailTransport>(
            std::make_shared<StreamTransport>(host, port, context, tls));
    };
    return factory;
}

MailTransportFactory MailTransports::trusting(const std::string& caFile, TransferPace::Rule pace,
                                              std::chrono::milliseconds idleTimeout) {
    // An empty path would mean the system store in clientContext, so it is refused here instead.
    if (caFile.empty()) {
        throw NetworkError("Could not load the trusted certificates.");
    }
    return factoryWith(clientContext(caFile), pace, idleTimeout);
}

} // namespace qp
