#include "imap_dovecot/DovecotFixture.hpp"
#include "model/MailError.hpp"

namespace qp {
namespace {

using test::DovecotTest;

TEST_F(DovecotTest, ImplicitTLSSignIn) {
    auto client = signIn();
    EXPECT_TRUE(client->hasCapability("IMAP4REV1"));
    EXPECT_EQ(client->tagCounter(), 3u);
}

} // namespace
} // namespace qp
