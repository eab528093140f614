/*
 * Checks the user-facing text and the equality of MailError, and that it can be caught as
 * std::exception. what() and errorDescription() are expected to return the same text. Some cases
 * put a fixed prefix before their message; unsupported, and notSignedIn when given a message, use
 * the message alone.
 */
#include "model/MailError.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(MailError, TextsAreExact) {
    // An empty message still keeps its prefix and separator, and http passes a negative code
    // through unchanged.
    const std::pair<MailError, std::string> cases[] = {
        {MailError::authFailed(""), "Sign-in failed: "},
        {MailError::authFailed("The browser closed."), "Sign-in failed: The browser closed."},
        {MailError::http(404, ""), "Server error 404: "},
        {MailError::http(-1, "odd"), "Server error -1: odd"},
        {MailError::protocolError("The server closed the connection."),
         "Mail protocol error: The server closed the connection."},
        {MailError::unsupported("Please enter a name."), "Please enter a name."},
        {MailError::notSignedIn(), "This account needs to sign in again."},
        {MailError::notSignedIn("The outgoing mail server smtp.example.test didn't accept it."),
         "The outgoing mail server smtp.example.test didn't accept it."},
        {MailError::rateLimited(),
         "The mail server is temporarily limiting requests. Please wait a minute and try again."},
        {MailError::cancelled(), "Cancelled."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.what(), text);
        EXPECT_EQ(error.errorDescription(), text);
    }
}

TEST(MailError, EqualityIsCaseAndPayload) {
    // Equality compares the case, and for http both the code and the message; notSignedIn ignores
    // its message.
    EXPECT_EQ(MailError::notSignedIn(), MailError::notSignedIn());
    // A refusal that names its server is still the same refusal.
    EXPECT_EQ(MailError::notSignedIn("The outgoing mail server x refused."),
              MailError::notSignedIn());
    EXPECT_NE(MailError::unsupported("x"), MailError::protocolError("x"));
    EXPECT_NE(MailError::http(500, "a"), MailError::http(500, "b"));
    EXPECT_NE(MailError::http(500, "a"), MailError::http(502, "a"));
    EXPECT_EQ(MailError::http(500, "a"), MailError::http(500, "a"));
}

TEST(MailError, CaughtAsAStandardException) {
    try {
        throw MailError::rateLimited();
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("temporarily limiting"), std::string::npos);
    }
}

} // namespace
} // namespace qp
