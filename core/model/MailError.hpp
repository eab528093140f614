#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qp {

// The mail core's error. what() is the text the user reads.
class MailError : public std::runtime_error {
public:
    enum class Kind {
        authFailed,
        http,
        protocolError,
        unsupported,
        notSignedIn,
        rateLimited,
        cancelled
    };

    static MailError authFailed(std::string detail);
    static MailError http(std::int64_t status, std::string message);
    static MailError protocolError(std::string detail);
    // A protocol error whose text for the user is `description` as it is (one
    // that names the server, say), without the usual prefix.
    static MailError protocolError(std::string detail, std::string description);
    static MailError unsupported(std::string detail);
    static MailError notSignedIn();
    // A refusal of the credentials whose text for the user is `description`
    // as it is (one that names the server that refused); equal to
    // notSignedIn().
    static MailError notSignedIn(std::string description);
    static MailError rateLimited();
    static MailError cancelled();

    Kind kind() const { return kind_; }
    // The payload text: the detail, or the message of an http error; empty otherwise.
    const std::string& detail() const { return detail_; }
    // The status of an http error; 0 otherwise.
    std::int64_t status() const { return status_; }

    const std::string& errorDescription() const { return description_; }

    friend bool operator==(const MailError& a, const MailError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.status_ == b.status_;
    }

private:
    MailError(Kind kind, std::string detail, std::int64_t status, std::string description);

    Kind kind_;
    std::string detail_;
    std::int64_t status_;
    std::string description_;
};

} // namespace qp
