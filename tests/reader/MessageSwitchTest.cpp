// One message after another in the message view: the renderer process is
// kept (within a view and from one view to the next), and nothing of a
// message reaches the next one.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "support/EventLoopWait.hpp"

#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// Leaves what a document's own world could leave behind for the next one.
const QString leaveTraces =
    QStringLiteral("document.cookie = 'left=1';"
                   "try { sessionStorage.setItem('left', '1'); } catch (e) {}"
                   "try { localStorage.setItem('left', '1'); } catch (e) {}"
                   "try { indexedDB.open('left'); } catch (e) {}"
                   "'done'");

const QString readTraces =
    QStringLiteral("var found = [];"
                   "if (document.cookie) found.push('cookie ' + document.cookie);"
                   "try { if (sessionStorage.length) found.push('sessionStorage'); } catch (e) {}"
                   "try { if (localStorage.length) found.push('localStorage'); } catch (e) {}"
                   "var image = document.images[0];"
                   "if (image && image.naturalWidth > 0) found.push('image shown');"
                   "found.join(', ')");

TEST(MessageSwitch, KeepsOneRendererAndNothingOfTheMessageBefore) {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    LoopbackListener image("image/png", tinyPNG(), &tls);
    image.setCacheControl("public, max-age=3600");
    const QString withImage = QStringLiteral("<p>%1</p><img src='%2'>");
    auto message = [&](const char* text) {
        return document(withImage.arg(QString::fromLatin1(text), image.url()));
    };

    qint64 renderer = 0;
    {
        SecureMessageView view;
        showView(view);
        LoadCounter loads(view.page());
        view.setContent(message("first"), false, 1.0, {});
        ASSERT_TRUE(loads.waitFor(1));
        EXPECT_EQ(evaluate(view.page(), leaveTraces).toString(), QStringLiteral("done"));
        renderer = view.page()->renderProcessPid();
        ASSERT_GT(renderer, 0);

        view.setContent(message("second"), false, 1.0, {});
        ASSERT_TRUE(loads.waitFor(2));
        EXPECT_EQ(view.page()->renderProcessPid(), renderer);
        EXPECT_EQ(pageText(view.page()), QStringLiteral("second"));
        EXPECT_EQ(evaluate(view.page(), readTraces).toString(), QString());

        // An image loaded where remote images are allowed does not show in
        // the next message, where nothing may load.
        view.setContent(message("third"), true, 1.0, {});
        ASSERT_TRUE(loads.waitFor(3));
        ASSERT_TRUE(waitUntil([&] { return image.requests() == 1; }, 20000));
        view.setContent(message("fourth"), false, 1.0, {});
        ASSERT_TRUE(loads.waitFor(4));
        EXPECT_EQ(pageText(view.page()), QStringLiteral("fourth"));
        EXPECT_EQ(evaluate(view.page(), readTraces).toString(), QString());
        EXPECT_EQ(image.requests(), 1);
        renderer = view.page()->renderProcessPid();
    }

    // The reader makes a new view for every message it opens: the next view
    // goes on in the same renderer.
    SecureMessageView next;
    showView(next);
    LoadCounter loads(next.page());
    next.setContent(message("fifth"), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_EQ(next.page()->renderProcessPid(), renderer);
    EXPECT_EQ(pageText(next.page()), QStringLiteral("fifth"));
    EXPECT_EQ(evaluate(next.page(), readTraces).toString(), QString());
    EXPECT_EQ(image.requests(), 1);
    EXPECT_FALSE(next.page()->history()->canGoBack());
}

} // namespace
} // namespace qp::test
