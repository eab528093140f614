#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qp {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as the core's REST and OAuth code builds it.
struct HTTPRequest {
    HTTPRequest() = default;
    explicit HTTPRequest(std::string url, std::string method = "GET")
        : url(std::move(url)), method(std::move(method)) {}

    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    std::string body;
    // Seconds without progress before the request fails; none means the
    // session's default.
    std::optional<double> timeoutSeconds;
    // A stop of this token ends the exchange at once with MailError::cancelled
    // (a fan-out stopping its other requests after the first failure).
    std::stop_token stop;

    // Replaces every header of that name (compared without regard to case).
    void setHeader(std::string name, std::string value);
};

// The answer to a request: the last response of the redirect chain.
struct HTTPResponse {
    long status = 0;
    HTTPHeaders headers;
    // The URL that gave this answer (after any redirect that was followed).
    std::string url;

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

} // namespace qp
