// The message view's own lock, fed markup that never saw the sanitizer.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "app/reader/MessageViewPage.hpp"
#include "support/WindowWait.hpp"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>

namespace qp::test {
namespace {

bool showsDocument(QWebEnginePage* page) {
    return page->url().scheme() == QStringLiteral("quillpost-message");
}

// Every main-frame URL the page committed after the document loaded.
struct Commits {
    explicit Commits(QWebEnginePage* page) {
        QObject::connect(page, &QWebEnginePage::urlChanged, page,
                         [urls = urls](const QUrl& url) { urls->append(url); });
    }
    QString first() const { return urls->isEmpty() ? QString() : urls->first().toString(); }
    std::shared_ptr<QList<QUrl>> urls = std::make_shared<QList<QUrl>>();
};

// A link that is not one of the message's own goes nowhere, whatever its URL
// parses to: the main frame never commits anything but the document, not
// even for a moment.
TEST(ViewLock, NoLinkLeavesTheMessage) {
    const QString targets[] = {
        QStringLiteral("http://exa mple.com/"),
        QStringLiteral("http://exa%0Ample.com/"),
        QStringLiteral("http://exa&#xD800;mple.com/"),
        QStringLiteral("http://[::1"),
        QStringLiteral("https://exa%00mple.com/"),
        QStringLiteral("https://a%0Ab.example/"),
        QStringLiteral("https://%zz/"),
        QStringLiteral("http://999999999999/"),
        QStringLiteral("about:blank"),
        QStringLiteral("about:blank#blocked"),
        QStringLiteral("https://example.com/") + QString(2 << 20, QLatin1Char('a')),
    };
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    QString html = QStringLiteral("<style>a{display:block;height:40px}body{margin:0}</style>");
    for (const QString& target : targets) {
        html += QStringLiteral("<a href='%1'>link</a>").arg(target);
    }
    html += QStringLiteral("<a href='quillpost-link:0'>last</a><p>message</p>");
    const LinkRecord last = link("https://last.example/");
    std::vector<LinkRecord> clicked;
    view.setContent(document(html, {last}), false, 1.0,
                    [&](const LinkRecord& link) { clicked.push_back(link); });
    ASSERT_TRUE(loads.waitFor(1));
    const Commits commits(view.page());
    const int count = static_cast<int>(std::size(targets));
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE(targets[n].left(60).toStdString());
        QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {}, QPoint(20, 40 * n + 20));
        // The last link answers once the click before it has been dealt with.
        QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {}, QPoint(20, 40 * count + 20));
        ASSERT_TRUE(waitUntil([&] { return clicked.size() == std::size_t(n + 1); }, 20000));
        EXPECT_TRUE(commits.urls->isEmpty()) << commits.first().toStdString();
    }
    EXPECT_EQ(clicked, std::vector<LinkRecord>(std::size(targets), last));
    EXPECT_TRUE(showsDocument(view.page()));
    EXPECT_TRUE(pageText(view.page()).endsWith(QStringLiteral("message")));
    EXPECT_EQ(*loads.documentLoads, 1);
}

// A refresh in the message does nothing, with or without a delay, to any URL.
TEST(ViewLock, ARefreshDoesNothing) {
    LoopbackListener target;
    const QString refreshes[] = {
        QStringLiteral("<meta http-equiv='refresh' content='0;url=about:blank'>"),
        QStringLiteral("<meta http-equiv='refresh' content='0;url=http://[::1'>"),
        QStringLiteral("<meta http-equiv='refresh' content='0;url=https://%zz/'>"),
        QStringLiteral("<meta http-equiv='refresh' content='0;url=%1'>").arg(target.url()),
        QStringLiteral("<meta http-equiv='refresh' content='0'>"),
        QStringLiteral("<META HTTP-EQUIV=REFRESH CONTENT='1;URL=about:blank'>"),
        QStringLiteral("<meta http-equiv='&#114;efresh' content='0;url=about:blank'>"),
        QStringLiteral("<p>in the body</p><meta http-equiv='refresh' content='0;url=about:blank'>"),
    };
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    int shown = 0;
    for (const QString& refresh : refreshes) {
        SCOPED_TRACE(refresh.toStdString());
        view.setContent(document(refresh + QStringLiteral("<p>message</p>")), false, 1.0, {});
        ASSERT_TRUE(loads.waitFor(++shown));
        const QUrl documentURL = view.page()->url();
        const Commits commits(view.page());
        runFor(2500); // past the longest delay
        EXPECT_TRUE(commits.urls->isEmpty()) << commits.first().toStdString();
        EXPECT_EQ(view.page()->url(), documentURL);
        EXPECT_TRUE(pageText(view.page()).endsWith(QStringLiteral("message")));
        EXPECT_EQ(*loads.documentLoads, shown);
    }
    EXPECT_EQ(target.connections(), 0);
}

// The view's refusals logged while one lives. The engine may log from its
// own threads, so the handler shares its list under a lock.
class RefusalLog {
public:
    RefusalLog() {
        const std::lock_guard lock(mutex_);
        seen_.clear();
        previous_ = qInstallMessageHandler(&RefusalLog::handle);
    }
    ~RefusalLog() { qInstallMessageHandler(previous_); }
    QStringList lines() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (std::string_view(context.category ? context.category : "") == "quillpost.reader" &&
            text.startsWith(QStringLiteral("refused"))) {
            const std::lock_guard lock(mutex_);
            seen_.append(text);
        }
        previous_(type, context, text);
    }
    static inline std::mutex mutex_;
    static inline QStringList seen_;
    static inline QtMessageHandler previous_ = nullptr;
};

// Only the user follows a message's link, with a click or a key on it;
// nothing the document does by itself reaches the link handler, and what it
// asks for is refused and logged. (A refresh is taken from the markup, and a
// frame inside a shadow root never comes to be: they ask for nothing.)
TEST(ViewLock, OnlyTheUserFollowsALink) {
    struct Case {
        const char* name;
        QString markup;
        int wait; // ms after the load
        bool asks;
    };
    const QString refresh = QStringLiteral("<meta http-equiv='refresh' content='%1;url=%2'>");
    const Case cases[] = {
        {"refresh", refresh.arg(0).arg(QStringLiteral("quillpost-link:0")), 800, false},
        {"refresh in the body",
         QStringLiteral("<p>x</p>") + refresh.arg(0).arg(QStringLiteral("quillpost-link:0")), 800,
         false},
        {"refresh with a delay", refresh.arg(2).arg(QStringLiteral("quillpost-link:0")), 3000,
         false},
        {"frame", QStringLiteral("<iframe src='quillpost-link:0'></iframe>"), 800, true},
        {"hidden frame", QStringLiteral("<iframe hidden src='quillpost-link:1'></iframe>"), 800,
         true},
        {"frame not displayed",
         QStringLiteral("<iframe style='display:none' src='quillpost-link:1'></iframe>"), 800,
         true},
        {"frame in a closed shadow root",
         QStringLiteral("<div><template shadowroot='closed'><iframe src='quillpost-link:0'>"
                        "</iframe></template></div>"),
         800, false},
        {"frame in a frameset",
         QStringLiteral("<frameset><frame src='quillpost-link:2'></frameset>"), 800, true},
        {"image", QStringLiteral("<img src='quillpost-link:0'>"), 800, true},
        {"object", QStringLiteral("<object data='quillpost-link:0'></object>"), 800, true},
    };
    const std::vector<LinkRecord> links = {
        link("https://one.example/"), link("https://two.example/"), link("https://three.example/")};
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    std::vector<LinkRecord> followed;
    const auto onLink = [&](const LinkRecord& link) {
        followed.push_back(link);
    };
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusalLog log;
        view.setContent(document(c.markup, links), false, 1.0, onLink);
        ASSERT_TRUE(loads.waitFor(++shown));
        runFor(c.wait);
        EXPECT_TRUE(followed.empty());
        EXPECT_EQ(!log.lines().isEmpty(), c.asks)
            << log.lines().join(QLatin1Char('\n')).toStdString();
        followed.clear();
    }

    // The same view follows the user: a click on a link, then the key that
    // follows the next one.
    view.setContent(
        document(QStringLiteral("<style>body{margin:0}a{display:block;height:40px}</style>"
                                "<a href='quillpost-link:1'>two</a><a href='quillpost-link:2'>"
                                "three</a><p>message</p>"),
                 links),
        false, 1.0, onLink);
    ASSERT_TRUE(loads.waitFor(++shown));
    QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return followed.size() == 1; }, 20000));
    view.activateWindow();
    ASSERT_TRUE(waitActive(view));
    view.keyTarget()->setFocus();
    QTest::keyClick(view.keyTarget(), Qt::Key_Tab);
    QTest::keyClick(view.keyTarget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return followed.size() == 2; }, 20000));
    EXPECT_EQ(followed, std::vector<LinkRecord>({links[1], links[2]}));
    EXPECT_TRUE(showsDocument(view.page()));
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
    EXPECT_TRUE(waitUntil(
        [&] {
            return pageText(view.page()) ==
                   QStringLiteral("Unable to display this message safely.");
        },
        30000))
        << pageText(view.page()).toStdString();

    // A document deep enough to be too much for the engine: whatever it
    // makes of it, the message after it shows.
    view.setContent(document(nestedTables(2000)), false, 1.0, {});
    ASSERT_TRUE(waitUntil([&] { return showsDocument(view.page()); }, 30000));
    view.setContent(document(QStringLiteral("<p>next</p>")), false, 1.0, {});
    EXPECT_TRUE(waitUntil([&] { return pageText(view.page()) == QStringLiteral("next"); }, 30000))
        << pageText(view.page()).toStdString();
}

// Whether the process runs (a zombie has ended).
bool processRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line.at(state) != 'Z' && line.at(state) != 'X';
}

// A document that keeps the renderer busy for good: the renderer is ended
// after the bounded time, the error page shows, and the next message opens
// in a new renderer, also when it was chosen while the renderer hung.
TEST(ViewLock, ARendererThatHangsIsEndedAndTheNextMessageOpens) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<p>first</p>")), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    const qint64 first = view.page()->renderProcessPid();
    QSignalSpy terminated(view.page(), &QWebEnginePage::renderProcessTerminated);

    view.setContent(document(nestedTables(120000)), false, 1.0, {});
    ASSERT_TRUE(
        waitUntil([&] { return terminated.count() == 1; }, MessageViewPage::loadTimeoutMs + 20000));
    EXPECT_TRUE(waitUntil(
        [&] {
            return pageText(view.page()) ==
                   QStringLiteral("Unable to display this message safely.");
        },
        30000))
        << pageText(view.page()).toStdString();
    view.setContent(document(QStringLiteral("<p>next</p>")), false, 1.0, {});
    EXPECT_TRUE(waitUntil([&] { return pageText(view.page()) == QStringLiteral("next"); }, 30000))
        << pageText(view.page()).toStdString();
    const qint64 second = view.page()->renderProcessPid();
    EXPECT_NE(second, first);

    // The next message chosen while the renderer hangs: it shows, and the
    // hung renderer does not stay behind.
    view.setContent(document(nestedTables(120000)), false, 1.0, {});
    runFor(3000);
    const qint64 hung = view.page()->renderProcessPid();
    view.setContent(document(QStringLiteral("<p>chosen meanwhile</p>")), false, 1.0, {});
    EXPECT_TRUE(
        waitUntil([&] { return pageText(view.page()) == QStringLiteral("chosen meanwhile"); },
                  MessageViewPage::loadTimeoutMs + 30000))
        << pageText(view.page()).toStdString();
    EXPECT_NE(view.page()->renderProcessPid(), hung);
    EXPECT_TRUE(
        waitUntil([&] { return !processRuns(hung); }, MessageViewPage::loadTimeoutMs + 20000))
        << hung;
}

// What the view takes from the markup changes nothing that is read, and the
// document's own policy still holds.
TEST(ViewLock, TheDefusedMarkupReadsAsBeforeAndKeepsItsPolicy) {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    LoopbackListener image("image/png", tinyPNG(), &tls);
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(
        document(QStringLiteral("<meta http-equiv='Content-Security-Policy' content=\"img-src "
                                "'none'\"><p title='srcdoc'>srcdoc shadowroot http-equiv</p>"
                                "<img src='%1'>")
                     .arg(image.url())),
        true, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_EQ(pageText(view.page()), QStringLiteral("srcdoc shadowroot http-equiv"));
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.querySelector('p').title")).toString(),
              QStringLiteral("srcdoc"));
    runFor(1000);
    EXPECT_EQ(image.connections(), 0);
}

} // namespace
} // namespace qp::test
