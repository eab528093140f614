/*
 * Builds MailError values. Each factory pairs a Kind with its detail or status and composes the
 * user text, which goes both to runtime_error, so what() returns it, and to errorDescription.
 */
#include "model/MailError.hpp"

namespace qp {

MailError::MailError(Kind kind, std::string detail, std::int64_t status, std::string description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)), status_(status),
      description_(std::move(description)) {}

MailError MailError::authFailed(std::string detail) {
    std::string text = "Sign-in failed: " + detail;
    return MailError(Kind::authFailed, std::move(detail), 0, std::move(text));
}

MailError MailError::http(std::int64_t status, std::string message) {
    // Example: status 503 with "Busy" gives "Server error 503: Busy". The message becomes detail()
    // and 503 becomes status().
    std::string text = "Server error " + std::to_string(status) + ": " + message;
    return MailError(Kind::http, std::move(message), status, std::move(text));
}

MailError MailError::protocolError(std::string detail) {
    std::string text = "Mail protocol error: " + detail;
    return MailError(Kind::protocolError, std::move(detail), 0, std::move(text));
}

MailError MailError::protocolError(std::string detail, std::string description) {
    return MailError(Kind::protocolError, std::move(detail), 0, std::move(description));
}

MailError MailError::unsupported(std::string detail) {
    // The detail is copied first because the original is moved into detail_; the user sees the
    // detail with no prefix.
    std::string text = detail;
    return MailError(Kind::unsupported, std::move(detail), 0, std::move(text));
}

MailError MailError::notSignedIn() {
    return MailError(Kind::notSignedIn, {}, 0, "This account needs to sign in again.");
}

MailError MailError::notSignedIn(std::string description) {
    // The detail stays empty and operator== ignores the description, so this compares equal to
    // notSignedIn().
    return MailError(Kind::notSignedIn, {}, 0, std::move(description));
}

MailError MailError::rateLimited() {
    return MailError(
        Kind::rateLimited, {}, 0,
        "The mail server is temporarily limiting requests. Please wait a minute and try again.");
}

MailError MailError::cancelled() {
    return MailError(Kind::cancelled, {}, 0, "Cancelled.");
}

} // namespace qp
