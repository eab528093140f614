// One message after another in the message view: the renderer process is
// kept (within a view and from one view to the next), and nothing of a
// message reaches the next one.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "app/reader/MessageViewPage.hpp"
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

// A view closed on a message whose remote images were allowed: the messages
// after it open in a new renderer, and every later view paints them.
TEST(MessageSwitch, TheMessagesAfterOneWithImagesArePainted) {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    LoopbackListener image("image/png", tinyPNG(), &tls);
    qint64 renderer = 0;
    {
        SecureMessageView view;
        showView(view);
        LoadCounter loads(view.page());
        view.setContent(document(QStringLiteral("<p>images</p><img src='%1'>").arg(image.url())),
                        true, 1.0, {});
        ASSERT_TRUE(loads.waitFor(1));
        ASSERT_TRUE(waitUntil([&] { return image.requests() == 1; }, 20000));
        renderer = view.page()->renderProcessPid();
    }
    for (const char* colour : {"#20c040", "#c04020", "#2040c0"}) {
        SecureMessageView view;
        showView(view);
        LoadCounter loads(view.page());
        view.setContent(document(QStringLiteral("<div style='background:%1;height:80px'></div>")
                                     .arg(QLatin1String(colour))),
                        false, 1.0, {});
        ASSERT_TRUE(loads.waitFor(1));
        EXPECT_NE(view.page()->renderProcessPid(), renderer);
        const auto painted = [&] {
            const QImage pixel = view.grab(QRect(view.width() / 2, 40, 1, 1)).toImage();
            return !pixel.isNull() && pixel.pixelColor(0, 0) == QColor(QLatin1String(colour));
        };
        EXPECT_TRUE(waitUntil(painted, 20000)) << colour;
    }
    EXPECT_EQ(image.requests(), 1);
}

// A large document opens in a renderer of its own, and so does the message
// after it; the ones after that stay in the same renderer. Each is painted.
TEST(MessageSwitch, ALargeMessageAndTheNextOneGetARendererOfTheirOwn) {
    QString filler;
    while (filler.size() < MessageViewPage::ownRendererFrom) {
        filler += QStringLiteral("<p>A line of a long message, with some words in it.</p>\n");
    }
    struct Step {
        const char* colour;
        bool large;
        bool newRenderer; // than the step before
    };
    const std::vector<Step> steps = {
        {"#20c040", false, false}, {"#c04020", true, true}, {"#2040c0", false, true},
        {"#c0c020", false, false}, {"#20c0c0", true, true}, {"#c020c0", true, true},
        {"#808020", false, true},
    };
    qint64 renderer = 0;
    for (const Step& step : steps) {
        // A new view for each message, as the reader makes one.
        SecureMessageView view;
        showView(view);
        LoadCounter loads(view.page());
        const QString band = QStringLiteral("<div style='background:%1;height:80px'></div>")
                                 .arg(QLatin1String(step.colour));
        view.setContent(document(band + (step.large ? filler : QString())), false, 1.0, {});
        ASSERT_TRUE(loads.waitFor(1)) << step.colour;
        const qint64 now = view.page()->renderProcessPid();
        if (renderer != 0) {
            EXPECT_EQ(now != renderer, step.newRenderer) << step.colour;
        }
        renderer = now;
        const auto painted = [&] {
            const QImage pixel = view.grab(QRect(view.width() / 2, 40, 1, 1)).toImage();
            return !pixel.isNull() && pixel.pixelColor(0, 0) == QColor(QLatin1String(step.colour));
        };
        EXPECT_TRUE(waitUntil(painted, 20000)) << step.colour;
    }
}
} // namespace
} // namespace qp::test
