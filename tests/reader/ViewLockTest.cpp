// The message view's own lock, fed markup that never saw the sanitizer.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <signal.h>

namespace qp::test {
namespace {

bool showsDocument(QWebEnginePage* page) {
    return page->url().scheme() == QStringLiteral("quillpost-message");
}

// A link the engine cannot parse may be followed without asking the page (it
// becomes "about:blank#blocked"); the message stays, or the view puts it back.
TEST(ViewLock, ALinkToAnUnparsableHostLeavesTheMessageInPlace) {
    const QString hosts[] = {
        QStringLiteral("http://exa mple.com/"),
        QStringLiteral("http://exa%0Ample.com/"),
        QStringLiteral("http://exa&#xD800;mple.com/"),
    };
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    QString html = QStringLiteral("<style>a{display:block;height:40px}body{margin:0}</style>");
    for (const QString& host : hosts) {
        html += QStringLiteral("<a href='%1'>link</a>").arg(host);
    }
    html += QStringLiteral("<a href='quillpost-link:0'>last</a><p>message</p>");
    const LinkRecord last = link("https://last.example/");
    std::vector<LinkRecord> clicked;
    view.setContent(document(html, {last}), false, 1.0,
                    [&](const LinkRecord& link) { clicked.push_back(link); });
    ASSERT_TRUE(loads.waitFor(1));
    const QUrl documentURL = view.page()->url();
    for (int n = 0; n < static_cast<int>(std::size(hosts)); ++n) {
        SCOPED_TRACE(hosts[n].toStdString());
        QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {}, QPoint(20, 40 * n + 20));
        // The last link answers once the click before it has been dealt with.
        QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {},
                          QPoint(20, 40 * static_cast<int>(std::size(hosts)) + 20));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.size() == std::size_t(n + 1); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return showsDocument(view.page()) &&
                       pageText(view.page()).endsWith(QStringLiteral("message"));
            },
            20000))
            << view.page()->url().toString().toStdString();
    }
    EXPECT_EQ(clicked, std::vector<LinkRecord>(std::size(hosts), last));
}

TEST(ViewLock, AProtocolRelativeBaseResolvesToNothingThatLoads) {
    LoopbackListener target("image/png", tinyPNG());
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    const qint64 renderer = [&] {
        view.setContent(document(QStringLiteral("<p>before</p>")), false, 1.0, {});
        return loads.waitFor(1) ? view.page()->renderProcessPid() : 0;
    }();
    view.setContent(document(QStringLiteral("<base href='//127.0.0.1:%1/'><p>based</p>"
                                            "<img src='a.png'><a href='b'>b</a>")
                                 .arg(target.port())),
                    false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(2));
    EXPECT_TRUE(pageText(view.page()).startsWith(QStringLiteral("based")));
    EXPECT_EQ(view.page()->renderProcessPid(), renderer);
    EXPECT_EQ(target.connections(), 0);
}

QString nestedTables(int depth) {
    QString html;
    for (int i = 0; i < depth; ++i) {
        html += QStringLiteral("<table><tr><td>");
    }
    return html + QStringLiteral("deep");
}

// When the renderer dies the error page shows, and the next message opens.
TEST(ViewLock, AfterTheRendererDiesTheNextMessageOpens) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<p>first</p>")), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    QSignalSpy terminated(view.page(), &QWebEnginePage::renderProcessTerminated);
    ASSERT_EQ(::kill(static_cast<pid_t>(view.page()->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(terminated.wait(20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return pageText(view.page()) ==
                   QStringLiteral("Unable to display this message safely.");
        },
        30000))
        << pageText(view.page()).toStdString();

    // A document deep enough to be too much for the engine: whatever it
    // makes of it, the message after it shows.
    view.setContent(document(nestedTables(2000)), false, 1.0, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsDocument(view.page()); }, 30000));
    view.setContent(document(QStringLiteral("<p>next</p>")), false, 1.0, {});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pageText(view.page()) == QStringLiteral("next"); }, 30000))
        << pageText(view.page()).toStdString();
}

} // namespace
} // namespace qp::test
