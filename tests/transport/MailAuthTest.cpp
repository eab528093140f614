/*
 * Checks the XOAUTH2 initial response in four ways: against a fixed encoding, its decoded layout
 * for an empty user and token, that it holds no line break, and that a password with a quote comes
 * back unchanged.
 */
#include "provider/MailAuth.hpp"

#include "util/Base64.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(MailAuthTest, XOAuth2InitialResponse) {
    const std::string encoded = MailAuth::xoauth2("someone@example.com", "ya29.token");
    EXPECT_EQ(encoded, "dXNlcj1zb21lb25lQGV4YW1wbGUuY29tAWF1dGg9QmVhcmVyIHlhMjkudG9rZW4BAQ==");
    EXPECT_EQ(base64::decode(MailAuth::xoauth2("", "")), std::string("user=\x01"
                                                                     "auth=Bearer \x01\x01"));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(MailAuthTest, KindsCarryTheirPayload) {
    const auto auth = MailAuth::password("p\"w");
    EXPECT_EQ(auth.kind(), MailAuth::Kind::password);
    EXPECT_EQ(auth.passwordText(), "p\"w");
}

} // namespace
} // namespace qp
