// The same road from a real server: the newsletter delivered to Dovecot,
// listed and opened through AppModel and the real IMAP provider.
#include "NewsletterRoad.hpp"
#include "app_model_dovecot/DovecotModelFixture.hpp"

namespace qp::test {
namespace {

class DovecotRoad : public DovecotModelFixture {};

TEST_F(DovecotRoad, NothingLeavesUntilAskedThenOnlyHTTPSImages) {
    Newsletter newsletter;
    server->save("INBOX", newsletter.message(server->user()));
    start(25);
    selectInbox();
    ASSERT_EQ(model->messages().size(), 1u);
    const MessageSummary summary = model->messages().front();
    EXPECT_EQ(summary.subject, "News");
    newsletter.expectNothingLeavesUntilAsked(*model, summary);
}

} // namespace
} // namespace qp::test
