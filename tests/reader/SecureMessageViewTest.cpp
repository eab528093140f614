/*
 * Checks that a message shown in SecureMessageView cannot navigate or open anything, and that a
 * click on a quillpost-link anchor comes back to the handler as one of the document's LinkRecords.
 * It also checks that a document loads once, reloads only for a new document or a change to remote
 * images while zoom is applied in place, that a failed load falls back to the error page, the
 * engine settings, and copying. OpenRecorder catches anything sent to the desktop. anchors lays
 * links out as fixed 40-pixel blocks so that clickAnchor can hit the n-th one by coordinate.
 * LinkLog collects what the handler receives.
 */
#include "LoopbackListener.hpp"
#include "WebViewTestSupport.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// Records what would have been handed to the desktop to open.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    // Each scheme is routed to this object's open slot, so a desktop open request for it is
    // recorded instead of launching a program. The slot is found by name, so open must stay a slot
    // with a QUrl argument.
    OpenRecorder() {
        for (const char* scheme : schemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Unregisters every scheme so that later tests do not call into a destroyed recorder.
    ~OpenRecorder() override {
        for (const char* scheme : schemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    // Every URL handed to the desktop, in arrival order.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    // Covers the schemes of the test's external anchors as well as quillpost-link itself.
    static constexpr const char* schemes[] = {"http", "https", "mailto", "ftp", "quillpost-link"};
};

// Each anchor is a 40-pixel block, so the n-th is at y = 40 n + 20.
QString anchors(const QStringList& markup) {
    // A zero body margin and block anchors fix the geometry: anchor n spans y 40n to 40n+40, so
    // anchor 2 spans 80 to 120.
    QString html = QStringLiteral("<!DOCTYPE html><html><head><style>body{margin:0}"
                                  "a{display:block;height:40px;width:400px;margin:0}"
                                  "</style></head><body>");
    for (const QString& anchor : markup) {
        html += anchor;
    }
    return html + QStringLiteral("</body></html>");
}

void clickAnchor(SecureMessageView& view, int n) {
    // x = 100 falls inside the 400-pixel width. For n = 2, y = 100. The coordinates assume a zoom
    // of 1.0.
    QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {}, QPoint(100, 40 * n + 20));
}

struct LinkLog {
    std::vector<LinkRecord> links;
    // The lambda captures this, so the LinkLog must outlive any call the view makes to the
    // handler.
    IMessageBodyView::LinkHandler handler() {
        return [this](const LinkRecord& link) {
            links.push_back(link);
        };
    }
};

// quillpost-link:N in the markup names entry N here. For example, anchor 0 (quillpost-link:2) is
// expected to come back as threeLinks[2].
const std::vector<LinkRecord> threeLinks = {link("https://one.example/", "one"),
                                            link("https://two.example/", "two"),
                                            link("https://three.example/", "three")};

TEST(SecureMessageView, ClicksComeBackAsLinksAndNavigateNowhere) {
    LoopbackListener httpTarget;
    LoopbackListener ping;
    OpenRecorder desktop;
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    LinkLog log;
    const QStringList markup = {
        QStringLiteral("<a href='quillpost-link:2'>2</a>"),
        QStringLiteral("<a href='quillpost-link:3'>3</a>"),
        QStringLiteral("<a href='quillpost-link:-1'>-1</a>"),
        QStringLiteral("<a href='quillpost-link:x'>x</a>"),
        QStringLiteral("<a href='quillpost-link:'>empty</a>"),
        QStringLiteral("<a href='quillpost-link:+1'>+1</a>"),
        QStringLiteral("<a href='quillpost-link:0' target='_blank'>new window</a>"),
        QStringLiteral("<a href='%1'>http</a>").arg(httpTarget.url()),
        QStringLiteral("<a href='https://127.0.0.1:9/'>https</a>"),
        QStringLiteral("<a href='mailto:someone@example.com'>mailto</a>"),
        QStringLiteral("<a href='ftp://127.0.0.1/file'>ftp</a>"),
        QStringLiteral("<a href='http://127.0.0.1:9/' target='_blank'>http new window</a>"),
        QStringLiteral("<a href='quillpost-link:1' ping='%1'>ping</a>").arg(ping.url()),
    };
    view.setContent(document(anchors(markup), threeLinks), false, 1.0, log.handler());
    ASSERT_TRUE(loads.waitFor(1));
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());

    for (int n = 0; n < markup.size(); ++n) {
        clickAnchor(view, n);
    }
    // The repeat click on anchor 0 acts as a marker: once its link arrives, every earlier click
    // has been dealt with, so a link that is absent from the log is really refused rather than
    // late.
    clickAnchor(view, 0); // the last word: every click before it has been handled
    ASSERT_TRUE(waitUntil([&] { return log.links.size() >= 5; }, 20000))
        << log.links.size() << " links came back";
    // The last entry comes from the marker click. The other four come, in click order, from the
    // anchors whose index the view accepts; nine of the thirteen anchors yield nothing.
    const std::vector<LinkRecord> expected = {threeLinks[2], threeLinks[1], threeLinks[0],
                                              threeLinks[1], threeLinks[2]};
    EXPECT_EQ(log.links, expected);

    // gtest evaluates the streamed message only on failure, when the list is non-empty, so first()
    // is valid there.
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.first().toString().toStdString();
    EXPECT_EQ(httpTarget.connections(), 0);
    EXPECT_EQ(ping.connections(), 0);
    // A target='_blank' anchor must not open a new top-level window.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_EQ(loads.succeeded(), 1);
    // The page still shows the document's own scheme, so no click navigated the main frame.
    EXPECT_EQ(view.page()->url().scheme(), QStringLiteral("quillpost-message"));
}

TEST(SecureMessageView, TheDocumentLoadsOnce) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<p>first</p>")), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    const QUrl documentURL = view.page()->url();

    // Asking again for the document, or for anything else, is refused.
    view.page()->load(documentURL);
    // Returning false means no second load started within 30 seconds, so this test is slow by
    // design.
    ASSERT_FALSE(loads.waitFor(2, 30000));
    view.page()->setHtml(QStringLiteral("<p>replaced</p>"));
    ASSERT_FALSE(loads.waitFor(3, 30000));
    EXPECT_EQ(loads.succeeded(), 1);
    EXPECT_EQ(view.page()->url(), documentURL);
    EXPECT_EQ(pageText(view.page()), QStringLiteral("first"));
}

TEST(SecureMessageView, ShowsADocumentOverTwoMegabytes) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    QString html = QStringLiteral("<!DOCTYPE html><html><body>");
    const QString paragraph =
        QStringLiteral("<p>") + QString(200, QLatin1Char('a')) + QStringLiteral("</p>");
    // Each paragraph is 207 ASCII characters, so the loop stops at the first size of at least 3 Mi
    // characters, and the UTF-8 size is the same.
    while (html.size() < 3 * 1024 * 1024) {
        html += paragraph;
    }
    html += QStringLiteral("<p id='end'>the end</p></body></html>");
    ASSERT_GT(html.toUtf8().size(), 2 * 1024 * 1024);
    view.setContent(document(html), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    // The marker at the very end shows that the whole document rendered without being cut short.
    EXPECT_TRUE(pageText(view.page()).endsWith(QStringLiteral("the end")));
}

TEST(SecureMessageView, OnlyANewDocumentOrModeReloads) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    const QString html = anchors({QStringLiteral("<a href='quillpost-link:0'>0</a>")});
    LinkLog first;
    view.setContent(document(html, {threeLinks[0]}), false, 1.0, first.handler());
    ASSERT_TRUE(loads.waitFor(1));

    // The same document again: the newest links and handler, no reload.
    LinkLog second;
    // Identical HTML with new links replaces the links and the handler in place, which the click
    // at 200 confirms by reaching the second log only.
    view.setContent(document(html, {threeLinks[2]}), false, 1.0, second.handler());
    // Zoom changes the page in place.
    view.setContent(document(html, {threeLinks[2]}), false, 1.5, second.handler());
    EXPECT_DOUBLE_EQ(view.page()->zoomFactor(), 1.5);
    // At zoom 1.5 the first anchor spans 0 to 60 on screen, and y = 30 is the CSS y = 20 used
    // elsewhere.
    QTest::mouseClick(view.keyTarget(), Qt::LeftButton, {}, QPoint(150, 30)); // 20 px at 1.5
    ASSERT_TRUE(waitUntil([&] { return !second.links.empty(); }, 20000));
    EXPECT_EQ(second.links, std::vector<LinkRecord>{threeLinks[2]});
    EXPECT_TRUE(first.links.empty());
    EXPECT_EQ(*loads.documentLoads, 1);

    // Allowing remote images loads the same document again, once.
    view.setContent(document(html, {threeLinks[2]}), true, 1.5, second.handler());
    ASSERT_TRUE(loads.waitForDocuments(2));
    view.setContent(document(html, {threeLinks[2]}), true, 1.5, second.handler());
    EXPECT_EQ(*loads.documentLoads, 2);
    EXPECT_DOUBLE_EQ(view.page()->zoomFactor(), 1.5);

    // A different document loads.
    view.setContent(document(QStringLiteral("<p>other</p>")), true, 1.5, second.handler());
    ASSERT_TRUE(loads.waitForDocuments(3));
    EXPECT_EQ(pageText(view.page()), QStringLiteral("other"));
}

// Stands in for the view's document handler: refuses the first document and
// serves the error page after it, recording what was asked for.
class FailFirstHandler : public QWebEngineUrlSchemeHandler {
public:
    // Whether a request fails depends only on how many requests came before it: the first fails
    // and every later one receives the error page.
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        requested.append(job->requestUrl());
        if (requested.size() == 1) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // Parenting the buffer to the job frees it together with the job.
        auto* buffer = new QBuffer(job);
        buffer->setData(SecureMessageView::errorPage());
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
    QList<QUrl> requested;
};

TEST(SecureMessageView, ADocumentThatFailsGivesWayToTheErrorPage) {
    SecureMessageView view;
    showView(view);
    FailFirstHandler handler;
    // The view's own handler is removed first so that requests for the scheme reach this one. It
    // is removed again at 252 because the handler is destroyed before the view.
    view.profile()->removeUrlScheme("quillpost-message");
    view.profile()->installUrlSchemeHandler("quillpost-message", &handler);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<p>never shown</p>")), false, 1.0, {});
    ASSERT_TRUE(waitUntil([&] { return loads.succeeded() == 1; }, 30000));
    EXPECT_EQ(pageText(view.page()), QStringLiteral("Unable to display this message safely."));
    ASSERT_EQ(handler.requested.size(), 2);
    // The error page is requested at a different URL from the failed document.
    EXPECT_NE(handler.requested[0], handler.requested[1]);
    // The same document is not tried again until something changes.
    view.setContent(document(QStringLiteral("<p>never shown</p>")), false, 1.0, {});
    // The check runs right after setContent without waiting, so it shows only that no request is
    // made immediately.
    EXPECT_EQ(handler.requested.size(), 2);
    view.profile()->removeUrlScheme("quillpost-message");
}

TEST(SecureMessageView, IsLockedDown) {
    SecureMessageView view;
    // Settings are read without showing or loading anything.
    QWebEngineSettings* settings = view.page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalStorageEnabled));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::ErrorPageEnabled));
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::PlaybackRequiresUserGesture));
    EXPECT_EQ(settings->unknownUrlSchemePolicy(), QWebEngineSettings::DisallowUnknownUrlSchemes);
    EXPECT_TRUE(view.profile()->isOffTheRecord());
    EXPECT_EQ(view.profile()->httpCacheType(), QWebEngineProfile::NoCache);
    EXPECT_EQ(view.webView()->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST(SecureMessageView, CopiesTheSelection) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<p>copy me</p>")), false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    // Clearing the clipboard first keeps stale text from passing the check.
    QApplication::clipboard()->clear();
    // Key events reach the page only when the window is active and the target has focus.
    view.activateWindow();
    ASSERT_TRUE(waitActive(view));
    view.keyTarget()->setFocus();
    view.page()->triggerAction(QWebEnginePage::SelectAll);
    // Ctrl+C is sent only after the selection exists, because SelectAll completes asynchronously.
    ASSERT_TRUE(waitUntil([&] { return view.page()->hasSelection(); }, 10000));
    QTest::keyClick(view.keyTarget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(
        [] { return QApplication::clipboard()->text().trimmed() == QStringLiteral("copy me"); },
        10000))
        << QApplication::clipboard()->text().toStdString();
}

} // namespace
} // namespace qp::test

#include "SecureMessageViewTest.moc"
