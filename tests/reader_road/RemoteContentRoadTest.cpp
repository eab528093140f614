// The road of one message with remote content: fetched through AppModel's
// provider, sanitized, shown by ReaderView in the real message view. Nothing
// leaves the machine until "Load Remote Content"; then only the HTTPS images
// load (never a tracking pixel or a script). (Plain-HTTP images are asked
// for over HTTPS by the sanitizer once remote content is allowed.)
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/reader/RemoteContentBanner.hpp"
#include "app_model/ModelFixture.hpp"

#include <QPushButton>

namespace qp::test {
namespace {

class RemoteContentRoad : public ModelFixture {};

TEST_F(RemoteContentRoad, NothingLeavesUntilAskedThenOnlyHTTPSImages) {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    LoopbackListener httpsImage("image/png", tinyPNG(), &tls);
    LoopbackListener httpsTracker("image/png", tinyPNG(), &tls);
    LoopbackListener script("text/javascript", "/* */");
    LoopbackListener fetched("text/plain", "x");

    const std::string html = "<p>Newsletter</p>"
                             "<img src='" +
                             httpsImage.url(QStringLiteral("/hero.png")).toStdString() +
                             "' width='300' height='100'>"
                             "<img src='" +
                             httpsTracker.url(QStringLiteral("/open.gif")).toStdString() +
                             "' width='1' height='1'>"
                             "<script src='" +
                             script.url().toStdString() +
                             "'></script>"
                             "<script>fetch('" +
                             fetched.url().toStdString() + "')</script>";
    const Account account = addAccount(ProviderKind::imap);
    start();
    scripted(account).setRawMessage(
        "m1", "From: news@example.com\r\nTo: alice@example.test\r\nSubject: News\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                  html);
    const MessageSummary summary = ScriptedMailProvider::summary(account.id, "m1", "News");

    ReaderView::Dependencies deps;
    deps.model = model.get();
    deps.message = [&](const std::string& id) -> std::optional<MessageSummary> {
        return id == summary.id ? std::optional<MessageSummary>(summary) : std::nullopt;
    };
    model->setPath({"m1"});
    ReaderView reader(std::move(deps), "m1");
    auto* view = dynamic_cast<SecureMessageView*>(reader.body());
    ASSERT_TRUE(view);
    LoadCounter loads(view->page());
    showView(reader);

    ASSERT_TRUE(loads.waitFor(1));
    ASSERT_TRUE(reader.rendered());
    EXPECT_EQ(reader.rendered()->blockedRemoteImages, 1);
    EXPECT_EQ(reader.rendered()->trackers, 1);
    EXPECT_EQ(pageText(view->page()), QStringLiteral("Newsletter"));
    for (const LoopbackListener* listener : {&httpsImage, &httpsTracker, &script, &fetched}) {
        EXPECT_EQ(listener->connections(), 0) << listener->url().toStdString();
    }

    QPushButton* load = reader.banner()->loadButton();
    ASSERT_FALSE(load->isHidden());
    QTest::mouseClick(load, Qt::LeftButton);
    ASSERT_TRUE(loads.waitFor(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return httpsImage.requests() >= 1; }, 20000));
    EXPECT_EQ(pageText(view->page()), QStringLiteral("Newsletter"));
    for (const LoopbackListener* listener : {&httpsTracker, &script, &fetched}) {
        EXPECT_EQ(listener->connections(), 0) << listener->url().toStdString();
    }
    EXPECT_EQ(scripted(account).callCount(Op::rawMessage), 1u);
    EXPECT_TRUE(load->isHidden());
}

} // namespace
} // namespace qp::test
