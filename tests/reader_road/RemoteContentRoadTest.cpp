// The road of one message with remote content: fetched through AppModel's
// provider, sanitized, shown by ReaderView in the real message view.
#include "NewsletterRoad.hpp"
#include "app_model/ModelFixture.hpp"

namespace qp::test {
namespace {

class RemoteContentRoad : public ModelFixture {};

TEST_F(RemoteContentRoad, NothingLeavesUntilAskedThenOnlyHTTPSImages) {
    Newsletter newsletter;
    const Account account = addAccount(ProviderKind::imap);
    start();
    scripted(account).setRawMessage("m1", newsletter.message("alice@example.test"));
    newsletter.expectNothingLeavesUntilAsked(
        *model, ScriptedMailProvider::summary(account.id, "m1", "News"));
    EXPECT_EQ(scripted(account).callCount(Op::rawMessage), 1u);
}

} // namespace
} // namespace qp::test
