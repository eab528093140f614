#pragma once

#include "net/HTTPRequest.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Every HTTP request the core sends itself (OAuth, REST) goes through here: https
// only, TLS 1.2 or later with the peer's certificate and host name checked, no
// cookies, no cache, no stored credentials, and a redirect followed only to
// the origin (https, host and port) the request started on.
class SecureHTTP {
public:
    struct Limits {
        // Seconds without progress before a request fails.
        static constexpr double requestTimeout = 30;
        // Seconds a whole request may take, every redirect it follows included.
        static constexpr long resourceTimeout = 600;
        // Redirects followed for one request.
        static constexpr int maxRedirects = 16;
        // Body bytes that the rate-limit test and the http error look at.
        static constexpr std::size_t rateLimitScanBytes = 4000;
        static constexpr std::size_t errorMessageBytes = 500;
        // The largest answer body accepted by default: a raw message of the
        // largest size mail services deliver, base64 inside JSON, fits twice.
        static constexpr std::size_t maxBodyBytes = std::size_t{128} << 20;
    };

    static constexpr std::string_view userAgent = "Quillpost";

    // caFile: a PEM file of trust anchors that replaces the system's (tests use
    // a CA made at test time); empty means the system's trust store.
    // wholeRequestLimit: how long one call of data() may take from its start to
    // the last byte of the last redirect's answer. maxBodyBytes: the largest
    // answer body accepted.
    explicit SecureHTTP(
        std::string caFile = {},
        std::chrono::milliseconds wholeRequestLimit = std::chrono::seconds(Limits::resourceTimeout),
        std::size_t maxBodyBytes = Limits::maxBodyBytes);
    ~SecureHTTP();
    SecureHTTP(const SecureHTTP&) = delete;
    SecureHTTP& operator=(const SecureHTTP&) = delete;

    // The process-wide session with the system's trust store, made on first use.
    static SecureHTTP& shared();

    struct Result {
        std::string body;
        HTTPResponse response;
    };

    // Sends the request and returns the answer whatever its status. A non-https
    // URL fails with MailError::protocolError before anything is sent; network
    // and TLS failures throw NetworkError; a body over the size limit is
    // MailError::protocolError. A redirect the guard refuses is returned
    // as the answer.
    Result data(const HTTPRequest& request) const;

    // For REST calls: the body of a 2xx answer; 401 is notSignedIn, rate limits
    // are rateLimited, anything else is MailError::http with the start of the body,
    // every secret the request carried replaced by "…".
    std::string checked(const HTTPRequest& request) const;

    // application/x-www-form-urlencoded, pairs ordered by key; everything but
    // ASCII letters, digits and "-._~" is percent-encoded.
    static std::string formBody(const std::map<std::string, std::string>& form);

    static bool isRateLimited(long status, std::string_view body);

    // What this session has sent so far: HTTP exchanges (each hop of a
    // redirect counts) and new connections opened for them (the rest reused
    // a kept-alive one). For probes and benchmarks.
    struct Stats {
        std::uint64_t requests = 0;
        std::uint64_t connections = 0;
    };
    Stats stats() const { return {requests_.load(), connections_.load()}; }

    // The redirect decision: follow only to the first request's origin (https,
    // the same host and the same port).
    static bool redirectAllowed(std::string_view firstURL, std::string_view proposedURL);

private:
    using Deadline = std::chrono::steady_clock::time_point;

    HTTPResponse perform(void* handle, const HTTPRequest& request, Deadline deadline,
                         std::string& body) const;
    void* acquireHandle() const;
    void releaseHandle(void* handle) const;

    std::string caFile_;
    std::chrono::milliseconds wholeRequestLimit_;
    std::size_t maxBodyBytes_;
    // Idle curl handles; a reused handle keeps its connections and TLS sessions.
    mutable std::mutex poolLock_;
    mutable std::vector<void*> idleHandles_;
    mutable std::atomic<std::uint64_t> requests_ = 0;
    mutable std::atomic<std::uint64_t> connections_ = 0;
};

} // namespace qp
