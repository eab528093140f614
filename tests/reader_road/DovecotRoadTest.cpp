// The same road from a real server: a newsletter delivered to Dovecot, listed
// and opened through AppModel and the real IMAP provider, shown by ReaderView
// in the real message view. Nothing leaves the machine until "Load Remote
// Content"; then only the HTTPS image loads.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/reader/RemoteContentBanner.hpp"
#include "app_model_dovecot/DovecotModelFixture.hpp"

#include <QPushButton>

namespace qp::test {
namespace {

class DovecotRoad : public DovecotModelFixture {};

TEST_F(DovecotRoad, NothingLeavesUntilAskedThenOnlyHTTPSImages) {
    const auto& webCertificates = webViewCertificates();
    const LoopbackListener::TLS tls{webCertificates.server().certificate,
                                    webCertificates.server().key};
    LoopbackListener httpsImage("image/png", tinyPNG(), &tls);
    LoopbackListener httpsTracker("image/png", tinyPNG(), &tls);
    LoopbackListener script("text/javascript", "/* */");
    LoopbackListener fetched("text/plain", "x");

    const std::string html =
        "<p>Newsletter</p><img src='" + httpsImage.url(QStringLiteral("/hero.png")).toStdString() +
        "' width='300' height='100'><img src='" +
        httpsTracker.url(QStringLiteral("/open.gif")).toStdString() +
        "' width='1' height='1'><script src='" + script.url().toStdString() +
        "'></script><script>fetch('" + fetched.url().toStdString() + "')</script>";
    server->save("INBOX", "From: news@example.com\r\nTo: " + server->user() +
                              "\r\nSubject: News\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                              html + "\r\n");
    start(25);
    selectInbox();
    ASSERT_EQ(model->messages().size(), 1u);
    const MessageSummary summary = model->messages().front();
    EXPECT_EQ(summary.subject, "News");

    ReaderView::Dependencies deps;
    deps.model = model.get();
    deps.message = [&](const std::string& id) -> std::optional<MessageSummary> {
        return id == summary.id ? std::optional<MessageSummary>(summary) : std::nullopt;
    };
    model->setPath({summary.id});
    ReaderView reader(std::move(deps), summary.id);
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
    for (const LoopbackListener* listener : {&httpsTracker, &script, &fetched}) {
        EXPECT_EQ(listener->connections(), 0) << listener->url().toStdString();
    }
    EXPECT_TRUE(load->isHidden());
}

} // namespace
} // namespace qp::test
