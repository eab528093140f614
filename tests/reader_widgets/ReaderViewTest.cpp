/*
 * Tests ReaderView against a ModelFixture whose scripted mail provider serves raw messages, errors
 * and held calls for one IMAP account. Each test scripts what the provider returns, opens a reader
 * through open(), waits for the reader's area to change, and then checks the header, the StubBody,
 * the banner, the attachments bar, the model's published state and the provider's call counts. The
 * reader's dependencies are callbacks into the fixture: summaries answers lookups, composed and
 * RecordingOpener record where links went, and makeBody hands back a StubBody that body points at.
 * Gates from holdNext or script hold provider calls so that tests can control the order of
 * answers. TearDown opens every gate and waits for runningLoads to reach zero before the fixture
 * goes away.
 */
#include "app/reader/ReaderView.hpp"

#include "StubBody.hpp"
#include "app/reader/AttachmentsBar.hpp"
#include "app/reader/BodyRenderer.hpp"
#include "app/reader/CappedLabel.hpp"
#include "app/reader/MessageHeaderView.hpp"
#include "app/reader/PlainMessageView.hpp"
#include "app/reader/ReaderText.hpp"
#include "app/reader/RemoteContentBanner.hpp"
#include "app_model/ModelFixture.hpp"
#include "net/NetworkError.hpp"
#include "support/EventLoopWait.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace qp::test {
namespace {

// Keeps the absolute string of every URL instead of opening it, so tests can compare
// opener->opened with the exact URLs, including any query the reader stripped.
class RecordingOpener : public UrlOpener {
public:
    void open(const URL& url) override { opened.push_back(url.absoluteString()); }
    std::vector<std::string> opened;
};

// A tooltip as Qt shows it: rendered when it looks like markup, else as it
// is.
QString shownToolTip(const QString& tip) {
    // Qt::mightBeRichText is a heuristic, so plain tips are returned as they are. Rich ones go
    // through a QTextDocument as HTML, so entities such as &amp; come back as the single character
    // a user would see.
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

std::string rawMessage(const std::string& subject, const std::string& body,
                       const std::string& extraHeaders = {}) {
    return "From: Carl <carl@example.com>\r\nTo: dora@example.com\r\nSubject: " + subject +
           "\r\nDate: Tue, 1 Jul 2025 10:00:00 +0000\r\n" + extraHeaders +
           "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + body;
}

class ReaderViewTest : public ModelFixture {
public:
    // Copies the summaries that inbox(account, 2) returns into a map keyed by id. The message
    // callback in open() answers only from this map, so an id outside it, such as "nope", gets
    // std::nullopt.
    void SetUp() override {
        account = addAccount(ProviderKind::imap);
        start();
        for (const auto& summary : inbox(account, 2)) {
            summaries[summary.id] = summary;
        }
    }

    // The order matters here. The reader is destroyed first, then every held provider call is
    // released, and then the test waits up to 10 s until no load is running, so no load is still
    // running when ModelFixture tears the model down.
    void TearDown() override {
        reader.reset();
        factory->openAllGates();
        EXPECT_TRUE(waitUntil([] { return ReaderView::runningLoads() == 0; }, 10000));
        ModelFixture::TearDown();
    }

    // A reader for id, as the window makes it, shown.
    ReaderView& open(const std::string& id) {
        // Builds the dependencies the way the window does, but with each one wired back into the
        // fixture's fields so that tests can watch them.
        ReaderView::Dependencies deps;
        deps.model = model.get();
        // Returns a copy of the stored summary, so later edits to summaries do not reach a reader
        // that already has one.
        deps.message = [this](const std::string& wanted) -> std::optional<MessageSummary> {
            const auto found = summaries.find(wanted);
            return found == summaries.end() ? std::nullopt
                                            : std::optional<MessageSummary>(found->second);
        };
        // A mailto link ends up here with the decoded address, which the link test compares
        // exactly.
        deps.newMessage = [this](const std::string& to) {
            composed.push_back(to);
        };
        deps.opener = opener;
        // Each call creates a new StubBody, which the reader then owns, and points body at it.
        // body is a non-owning pointer that is only valid while the reader keeps that stub.
        deps.makeBody = [this] {
            auto stub = std::make_unique<StubBody>();
            body = stub.get();
            return stub;
        };
        // The path is set before the reader exists. The key tests expect Escape or "u" to clear it
        // to empty and the other keys to leave it at {id}.
        model->setPath({id});
        // Assigning here destroys the previous reader, so a reference that an earlier open()
        // returned dangles after this. Tests keep only the latest one.
        reader = std::make_unique<ReaderView>(std::move(deps), id);
        reader->resize(700, 500);
        reader->show();
        return *reader;
    }

    // Each helper polls the reader's area: 10 s for the web body and the error, and 30 s for the
    // plain-text body of large messages.
    bool shown() {
        return waitUntil([&] { return reader->area() == ReaderView::Area::body; }, 10000);
    }
    bool shownAsPlainText() {
        return waitUntil([&] { return reader->area() == ReaderView::Area::plainBody; }, 30000);
    }
    bool failed() {
        return waitUntil([&] { return reader->area() == ReaderView::Area::error; }, 10000);
    }

    Account account;
    std::map<std::string, MessageSummary> summaries;
    std::vector<std::string> composed;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    // Repointed by makeBody, so it always refers to the body of the latest document the reader
    // built.
    StubBody* body = nullptr;
    std::unique_ptr<ReaderView> reader;
};

// The subject in the summary carries markup on purpose. The label, shown as plain text, and the
// window title must show it literally while the fetch is still running.
TEST_F(ReaderViewTest, LoadsShowsAndPublishesTheMessage) {
    scripted(account).setRawMessage(
        "m1",
        rawMessage("Quarterly <b>report</b>", "<p>Hello <a href='https://shop.example/'>x</a>"));
    summaries["m1"].subject = "Listed <i>subject</i>";
    ReaderView& view = open("m1");
    // Before the message arrives: the summary's texts and a progress indicator.
    EXPECT_EQ(view.area(), ReaderView::Area::progress);
    EXPECT_EQ(view.header()->subjectLabel()->text(), QStringLiteral("Listed <i>subject</i>"));
    EXPECT_EQ(view.header()->subjectLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Listed <i>subject</i>"));

    ASSERT_TRUE(shown());
    EXPECT_EQ(view.header()->fromLabel()->text(), QStringLiteral("Carl <carl@example.com>"));
    EXPECT_EQ(view.header()->toLabel()->text(), QStringLiteral("dora@example.com"));
    EXPECT_FALSE(view.header()->ccShown());
    ASSERT_TRUE(model->openParsed());
    EXPECT_EQ(model->openParsed()->id, "m1");
    // body->last is the document the reader handed to the stub. Only the https anchor counts as a
    // link, so there is one.
    ASSERT_TRUE(body->last);
    EXPECT_FALSE(body->last->allowRemoteImages);
    EXPECT_DOUBLE_EQ(body->last->zoom, 1.0);
    EXPECT_EQ(body->last->content.links.size(), 1u);
    EXPECT_EQ(scripted(account).callCount(Op::rawMessage), 1u);

    // The text size is read live: zoom, no new fetch.
    preferences->setValue("textSize", 20.0);
    // Zoom is the text size divided by 13, so 20 gives 20/13, about 1.54. The unchanged call count
    // shows the body was zoomed without fetching again.
    EXPECT_DOUBLE_EQ(body->last->zoom, 20.0 / 13.0);
    EXPECT_EQ(scripted(account).callCount(Op::rawMessage), 1u);

    // Leaving the screen withdraws the message.
    view.hide();
    // Hiding alone must clear openParsed, with no change of id.
    EXPECT_FALSE(model->openParsed());
}

TEST_F(ReaderViewTest, FailuresShowWhyAndReportOnlyFetchErrors) {
    // "nope" has no summary, so the reader fails without asking the server, and the model records
    // no error.
    ReaderView& gone = open("nope");
    ASSERT_TRUE(failed());
    EXPECT_EQ(gone.errorLabel()->text(), QStringLiteral("This message is no longer available."));
    EXPECT_FALSE(model->errorMessage());

    // The HTTP reason holds markup. The error label must stay Qt::PlainText so that
    // "<b>broken</b>" shows as written.
    scripted(account).failNext(Op::rawMessage, MailError::http(500, "<b>broken</b>"));
    ReaderView& broken = open("m1");
    ASSERT_TRUE(failed());
    EXPECT_EQ(broken.errorLabel()->text(), QStringLiteral("Server error 500: <b>broken</b>"));
    EXPECT_EQ(broken.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(model->openParsed());
    // Shown here, and only here: no alert says it again.
    ASSERT_TRUE(waitUntil([&] { return ReaderView::runningLoads() == 0; }, 10000));
    EXPECT_FALSE(model->errorMessage());

    // An account that must sign in again is still marked for the sidebar.
    scripted(account).failNext(Op::rawMessage, MailError::notSignedIn());
    open("m2");
    ASSERT_TRUE(failed());
    ASSERT_TRUE(waitUntil([&] { return ReaderView::runningLoads() == 0; }, 10000));
    // The load still fails in place, but the model marks the account in needsReauth without
    // raising a general error.
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    EXPECT_FALSE(model->errorMessage());
}

// An offline server's long reason is read in full, wrapped in the reader's
// width, not cut off at either side or below.
TEST_F(ReaderViewTest, ALongReasonIsShownWhole) {
    const std::string reason =
        "Could not connect to imap.example.test port 993: the network is unreachable, so the "
        "message cannot be fetched until the connection is back and it is opened again.";
    scripted(account).failNext(Op::rawMessage, MailError::protocolError(reason));
    ReaderView& view = open("m1");
    ASSERT_TRUE(failed());
    // Lets pending layout events run, so the label's width and height below are final and not the
    // sizes from before the text was set.
    runFor(0);
    const QLabel* label = view.errorLabel();
    ASSERT_TRUE(label->isVisible());
    EXPECT_NE(label->text().toStdString().find(reason), std::string::npos);
    EXPECT_LE(label->width(), view.width());
    // heightForWidth gives the height the wrapped text needs at the label's current width, so a
    // shorter label would clip the last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << "the wrapped text needs more lines than the label has";
    // The label's left edge, mapped into the reader, must not be negative, which would cut the
    // text off on the left.
    EXPECT_GE(label->mapTo(&view, QPoint(0, 0)).x(), 0);
}

// A server that keeps silent: after the patience the reader says so in
// words; a read that gives up on the still silent server is no failure of
// the message (the reader goes on waiting, and the account's note with it);
// once the server answers, the message shows.
TEST_F(ReaderViewTest, ASilentServerIsSaidInPlaceAndTheMessageShowsOnceItAnswers) {
    scripted(account).setRawMessage("m1", rawMessage("Late", "<p>late</p>"));
    // A held step waits until read->open() and only then fails with the protocol error. Until then
    // the reader sees a server that keeps silent.
    ScriptedMailProvider::Step silent;
    silent.hold = true;
    silent.error =
        std::make_exception_ptr(MailError::protocolError("The server stopped responding."));
    auto read = scripted(account).script(Op::rawMessage, std::move(silent));
    ReaderView& view = open("m1");
    EXPECT_EQ(view.area(), ReaderView::Area::progress);
    EXPECT_FALSE(view.waitingForServer()) << "before the patience";
    // The wait allows AppModel::serverPatience plus 10 s, because the waiting note must not appear
    // before the patience has run out.
    ASSERT_TRUE(waitUntil([&] { return view.waitingForServer(); },
                          AppModel::serverPatience + std::chrono::seconds(10)));
    EXPECT_EQ(view.area(), ReaderView::Area::progress);
    EXPECT_TRUE(view.waitingLabel()->isVisible());
    EXPECT_EQ(view.waitingLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(
        view.waitingLabel()->text().startsWith(QString::fromUtf8(ReaderText::waitingForServer)));

    // The read gives up; the account asks the server again, which keeps
    // silent to that too for now.
    auto asked = scripted(account).holdNext(Op::sidebarCounts);
    read->open();
    ASSERT_TRUE(waitUntil([&] { return asked->reached(); }, 10000));
    // No load is running any more, yet the reader stays on progress and keeps the waiting note. It
    // does not treat the given-up read as a failure with a loadError.
    EXPECT_EQ(ReaderView::runningLoads(), 0);
    EXPECT_EQ(view.area(), ReaderView::Area::progress);
    EXPECT_TRUE(view.waitingForServer());
    EXPECT_TRUE(view.waitingLabel()->isVisible());
    EXPECT_FALSE(view.loadError()) << view.loadError()->toStdString();
    EXPECT_TRUE(model->isWaitingForServer(account.id));
    EXPECT_FALSE(model->errorMessage());

    // It answers: the message shows, and nothing waits any more.
    asked->open();
    ASSERT_TRUE(shown());
    EXPECT_FALSE(view.waitingForServer());
    EXPECT_EQ(view.parsed()->subject(), "Late");
    EXPECT_TRUE(waitUntil([&] { return !model->isWaitingForServer(account.id); }));
    EXPECT_FALSE(model->errorMessage());
}

// A server waited for that then drops the connection (it restarts) is tried
// once more at once: the message shows when the server answers that, and a
// refusal is shown as the message's failure, without a third try.
TEST_F(ReaderViewTest, AServerWaitedForThatDropsTheConnectionIsTriedOnceMore) {
    struct Case {
        const char* name;
        bool answersNext;
    };
    // Runs the same sequence twice. The reader is reset at the top of each pass so that nothing
    // from the earlier pass carries over into open().
    for (const Case c : {Case{"then answers", true}, Case{"then refuses", false}}) {
        SCOPED_TRACE(c.name);
        reader.reset();
        const std::string refusal = "Could not connect to 127.0.0.1:993 (Connection refused).";
        scripted(account).setRawMessage("m1", rawMessage("Back", "<p>back</p>"));
        ScriptedMailProvider::Step dropped;
        dropped.hold = true;
        dropped.error =
            std::make_exception_ptr(MailError::protocolError("The server closed the connection."));
        auto read = scripted(account).script(Op::rawMessage, std::move(dropped));
        if (!c.answersNext) {
            // Queued behind the held step, so the second rawMessage call, the single retry, fails
            // with a connection refusal instead of returning the message.
            scripted(account).failNext(Op::rawMessage, NetworkError(refusal));
        }
        const int before = scripted(account).callCount(Op::rawMessage);
        ReaderView& view = open("m1");
        ASSERT_TRUE(waitUntil([&] { return view.waitingForServer(); },
                              AppModel::serverPatience + std::chrono::seconds(10)));
        read->open();
        if (c.answersNext) {
            ASSERT_TRUE(shown());
            EXPECT_EQ(view.parsed()->subject(), "Back");
        } else {
            ASSERT_TRUE(failed());
            EXPECT_NE(view.errorLabel()->text().toStdString().find(refusal), std::string::npos)
                << view.errorLabel()->text().toStdString();
        }
        EXPECT_FALSE(view.waitingForServer());
        ASSERT_TRUE(waitUntil([] { return ReaderView::runningLoads() == 0; }, 10000));
        // Exactly two calls per pass, the dropped read and one retry. That holds in both cases, so
        // a refusal is never tried a third time.
        EXPECT_EQ(scripted(account).callCount(Op::rawMessage), before + 2);
        EXPECT_FALSE(model->errorMessage());
        // The fixture must be idle before the next pass scripts the provider again.
        ASSERT_TRUE(idle());
    }
}

TEST_F(ReaderViewTest, ANewIdDropsTheOldMessageAtOnceAndItsLateAnswer) {
    scripted(account).setRawMessage("m1", rawMessage("one", "<p>one</p>"));
    scripted(account).setRawMessage("m2",
                                    rawMessage("two", "<p>two</p>", "Cc: eve@example.com\r\n"));
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    ASSERT_EQ(model->openParsed()->id, "m1");

    // m2's fetch waits: nothing of m1 may stay meanwhile.
    auto gate = scripted(account).holdNext(Op::rawMessage);
    // Switching ids must clear parsed, rendered and the model's openParsed synchronously, before
    // any answer comes back.
    view.setMessageID("m2");
    EXPECT_FALSE(view.parsed());
    EXPECT_FALSE(view.rendered());
    EXPECT_FALSE(model->openParsed());
    EXPECT_EQ(view.area(), ReaderView::Area::progress);
    ASSERT_TRUE(release(gate));
    ASSERT_TRUE(shown());
    EXPECT_EQ(model->openParsed()->id, "m2");
    EXPECT_EQ(view.header()->ccLabel()->text(), QStringLiteral("eve@example.com"));

    // Back to m1 with its answer held, then on to m2 again: m1's late answer
    // must not replace m2.
    auto late = scripted(account).holdNext(Op::rawMessage);
    view.setMessageID("m1");
    ASSERT_TRUE(waitUntil([&] { return late->reached(); }, 10000));
    view.setMessageID("m2");
    ASSERT_TRUE(shown());
    late->open();
    // Four fetches in all: m1, m2, m1 (held), and m2 again. Waiting for the fourth call together
    // with idle() makes sure the late m1 answer has been handled before the checks below.
    ASSERT_TRUE(waitUntil([&] { return scripted(account).callCount(Op::rawMessage) == 4; }, 10000));
    EXPECT_TRUE(idle());
    EXPECT_EQ(model->openParsed()->id, "m2");
    EXPECT_EQ(view.parsed()->subject(), "two");
}

TEST_F(ReaderViewTest, BannerLoadsRemoteContentOnRequest) {
    // Two images of 300 px count as blocked remote content. The 1x1 image counts as a tracker
    // instead, which gives the counts 2 and 1 below.
    const std::string html = "<p>news</p><img src='https://cdn.example/a.png' width='300'>"
                             "<img src='https://cdn.example/b.png' width='300'>"
                             "<img src='https://t.example/open.gif' width='1' height='1'>";
    scripted(account).setRawMessage("m1", rawMessage("news", html));
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    RemoteContentBanner* banner = view.banner();
    ASSERT_EQ(view.rendered()->blockedRemoteImages, 2);
    ASSERT_EQ(view.rendered()->trackers, 1);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_FALSE(banner->remoteLabel()->isHidden());
    EXPECT_EQ(banner->remoteLabel()->text(),
              QStringLiteral("This message contains remote content."));
    EXPECT_EQ(banner->trackerLabel()->text(), QStringLiteral("1 tracking image blocked"));

    // Loading on request re-renders with remote images allowed. The call count stays at 1, so
    // there is no new fetch. The tracker label stays visible after the load.
    QTest::mouseClick(banner->loadButton(), Qt::LeftButton);
    EXPECT_TRUE(view.showRemote());
    EXPECT_TRUE(body->last->allowRemoteImages);
    EXPECT_EQ(view.rendered()->blockedRemoteImages, 0);
    EXPECT_TRUE(banner->loadButton()->isHidden());
    EXPECT_FALSE(banner->trackerLabel()->isHidden());
    EXPECT_EQ(scripted(account).callCount(Op::rawMessage), 1u);

    // With the preference on, the first document already allows them.
    preferences->setValue("loadRemoteContent", true);
    view.setMessageID("m2");
    scripted(account).setRawMessage("m2", rawMessage("news", html));
    ASSERT_TRUE(shown());
    // With the preference on, the first document for m2 already allows remote images, and there is
    // no load button to press.
    EXPECT_TRUE(body->last->allowRemoteImages);
    EXPECT_TRUE(banner->loadButton()->isHidden());
}

TEST_F(ReaderViewTest, LinksComposeOpenOrAsk) {
    // Four anchors, but only three links reach the content: a mailto with encoded CR LF, an http
    // link with a utm_source parameter, a link whose text names a different URL from its href, and
    // an ftp link that is not listed.
    const std::string html =
        "<a href='mailto:ann%40example.com%0D%0ABcc:x@example.com?subject=hi'>a</a>"
        "<a href='http://plain.example/p?utm_source=x&id=1'>b</a>"
        "<a href='http://evil.example/'>https://bank.example/</a>"
        "<a href='ftp://files.example/'>d</a>";
    scripted(account).setRawMessage("m1", rawMessage("links", html));
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    ASSERT_EQ(body->last->content.links.size(), 3u);

    body->click(0);
    // The encoded CR LF is removed, not kept, so "Bcc:" is joined into the single address and
    // cannot become a header of its own.
    EXPECT_EQ(composed, std::vector<std::string>{"ann@example.comBcc:x@example.com"});
    body->click(1);
    // With stripTrackingParams at its default, utm_source is dropped and id=1 is kept.
    EXPECT_EQ(opener->opened, std::vector<std::string>{"http://plain.example/p?id=1"});
    // Passing the ftp link to handleLink directly shows that the scheme is not opened either: the
    // opened list still holds one entry.
    view.handleLink(LinkRecord{*URL::parse("ftp://files.example/"), "files"});
    EXPECT_EQ(opener->opened.size(), 1u);

    body->click(2);
    QMessageBox* alert = view.pendingLinkAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("This link may be deceptive"));
    EXPECT_EQ(alert->informativeText(), view.warningText(body->last->content.links[2]));
    // The informative text ends with a blank line and then the real target, so the user sees where
    // the link actually goes.
    EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral("\n\nhttp://evil.example/")));
    EXPECT_EQ(opener->opened.size(), 1u);
    QPushButton* openAnyway = nullptr;
    // The button is found by its label, since the alert's buttons carry no other identity here.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == QStringLiteral("Open Anyway")) {
            openAnyway = qobject_cast<QPushButton*>(button);
        }
    }
    ASSERT_TRUE(openAnyway);
    openAnyway->click();
    EXPECT_EQ(opener->opened.back(), "http://evil.example/");
    EXPECT_TRUE(waitUntil([&] { return !view.pendingLinkAlert(); }, 5000));

    // Warnings off: straight to the browser; mailto still composes.
    preferences->setValue("warnSuspiciousLinks", false);
    preferences->setValue("stripTrackingParams", false);
    body->click(2);
    body->click(1);
    EXPECT_FALSE(view.pendingLinkAlert());
    // Indices 2 and 3 follow the two earlier opens. The plain link now keeps utm_source because
    // stripping is off.
    EXPECT_EQ(opener->opened.at(2), "http://evil.example/");
    EXPECT_EQ(opener->opened.at(3), "http://plain.example/p?utm_source=x&id=1");
}

TEST_F(ReaderViewTest, KeysCloseTheReaderOnlyWhileItHasTheKeyboard) {
    scripted(account).setRawMessage("m1", rawMessage("keys", "<p>x</p>"));
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    view.activateWindow();
    body->keyTarget()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return body->keyTarget()->hasFocus(); }, 5000));

    // With the Gmail-style shortcuts off, "u" does nothing. With them on, Ctrl+U is not taken as
    // "u". Only a plain "u" clears the path.
    preferences->setValue("gmailShortcuts", false);
    QTest::keyClick(body->keyTarget(), Qt::Key_U);
    EXPECT_EQ(model->path(), std::vector<std::string>{"m1"});
    preferences->setValue("gmailShortcuts", true);
    QTest::keyClick(body->keyTarget(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(model->path(), std::vector<std::string>{"m1"});
    QTest::keyClick(body->keyTarget(), Qt::Key_U);
    EXPECT_TRUE(model->path().empty());

    model->setPath({"m1"});
    preferences->setValue("gmailShortcuts", false);
    // Escape closes the reader even with the shortcuts off.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(model->path().empty());

    // A widget outside the reader keeps its keys.
    model->setPath({"m1"});
    QWidget outside;
    // The outside widget is not a child of the reader, so its Escape must leave the path alone.
    QTest::keyClick(&outside, Qt::Key_Escape);
    EXPECT_EQ(model->path(), std::vector<std::string>{"m1"});
}

// Paragraphs "Line 1" ... numbered on until the markup holds at least bytes.
std::string lines(std::size_t bytes, std::string_view open = "<p>",
                  std::string_view close = "</p>\r\n") {
    std::string html;
    for (int n = 1; html.size() < bytes; ++n) {
        html += std::string(open) + "Line " + std::to_string(n) + std::string(close);
    }
    return html;
}

std::string multipart(const std::string& type, const std::vector<std::string>& parts) {
    // The boundary is always "b", so no part may contain a line "--b". Each part is preceded by
    // "--b" CRLF and followed by CRLF, with "--b--" closing the message.
    std::string raw = "From: Carl <carl@example.com>\r\nTo: dora@example.com\r\n"
                      "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/" +
                      type + "; boundary=\"b\"\r\n\r\n";
    for (const std::string& part : parts) {
        raw += "--b\r\n" + part + "\r\n";
    }
    return raw + "--b--\r\n";
}

// Base64 of bytes zero bytes, in lines of 76.
std::string zeroesBase64(std::size_t bytes) {
    // 'A' is the Base64 digit for zero, and 57 bytes encode to 76 digits. So each line stands for
    // 57 zero bytes, and the count is rounded up: 58 bytes give two lines, which is 114 bytes.
    const std::string line(76, 'A');
    std::string encoded;
    for (std::size_t n = 0; n < bytes; n += 57) {
        encoded += line + "\r\n";
    }
    return encoded;
}

// Markup of `count` elements after a first paragraph, well within the size.
std::string elements(std::size_t count, std::string_view element = "<br>") {
    // The opening paragraph counts as the first element. For example, elements(3) is "<p>Many
    // 1</p><br><br>", so elements(many + 1) has many + 1 elements.
    std::string html = "<p>Many 1</p>";
    for (std::size_t n = 1; n < count; ++n) {
        html += element;
    }
    return html;
}

TEST_F(ReaderViewTest, OnlyABodyPastTheSizeIsShownAsPlainTextAndWhole) {
    constexpr std::size_t limit = BodyRenderer::plainTextFrom;
    constexpr std::size_t many = BodyRenderer::plainTextFromElements;
    // One byte over plainTextFrom, as HTML paragraphs and as bare CRLF lines, is the smallest body
    // that should switch to the plain view.
    const std::string bigHTML = lines(limit + 1);
    const std::string bigText = lines(limit + 1, "", "\r\n");
    // Exactly at the limit, once the markup is trimmed to it; in lines long
    // enough to stay within the element count.
    const std::string longLine = "<p>" + std::string(100, '.') + " ";
    // Paragraphs of about 115 bytes reach the limit with far fewer elements than
    // plainTextFromElements. The resize then cuts the last one so that the markup is exactly
    // plainTextFrom bytes.
    std::string atLimit = lines(limit, longLine);
    atLimit.resize(limit);
    // An inline image whose Base64 alone is over the limit. The case list expects this size not to
    // count toward the body's.
    const std::string picture = "Content-Type: image/png\r\nContent-ID: <pic>\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" +
                                zeroesBase64(limit + 1);
    struct Case {
        std::string name;
        std::string raw;
        bool plain;
        std::string firstLine;
    };
    const Case cases[] = {
        {"HTML past the size", rawMessage("big", bigHTML), true, "Line 1"},
        {"text past the size",
         multipart("mixed", {"Content-Type: text/plain; charset=utf-8\r\n\r\n" + bigText}), true,
         "Line 1"},
        // The web view would show the HTML, so its text is what is shown.
        {"the HTML's text, not the text part beside it",
         multipart("alternative",
                   {"Content-Type: text/plain; charset=utf-8\r\n\r\nThe text part\r\n",
                    "Content-Type: text/html; charset=utf-8\r\n\r\n" + bigHTML}),
         true, "Line 1"},
        {"the HTML's text, not a short note before it",
         multipart("mixed", {"Content-Type: text/plain; charset=utf-8\r\n\r\nA note\r\n",
                             "Content-Type: text/html; charset=utf-8\r\n\r\n" + bigHTML}),
         true, "Line 1"},
        {"text that only looks like a data: URL counts",
         rawMessage("fake", lines(limit + 1, "<p>src=\"data:" + std::string(64, 'A'))), true,
         "src=\"data:" + std::string(64, 'A') + "Line 1"},
        {"HTML at the size", rawMessage("at", atLimit), false, ""},
        // Elements count as well as bytes; what the sanitizer drops does not.
        {"elements past the count", rawMessage("br", elements(many + 1)), true, "Many 1"},
        {"cells past the count",
         rawMessage("row", "<table><tr>" + elements(many + 1, "<td>c</td>") + "</tr></table>"),
         true, "Many 1"},
        {"elements at the count", rawMessage("br", elements(many)), false, ""},
        {"tags the sanitizer drops",
         rawMessage("style", "<style>" + elements(many + 1, "<b") + "</style><p>short</p>"), false,
         ""},
        {"big inline images",
         multipart("related", {"Content-Type: text/html; charset=utf-8\r\n\r\n<p>See <img "
                               "src=\"cid:pic\"></p>",
                               picture}),
         false, ""},
        {"a big data: image written in the HTML",
         rawMessage("data", "<p>See <img src=\"data:image/png;base64," +
                                std::string(limit + 1, 'A') + "\"></p>"),
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted(account).setRawMessage("m1", c.raw);
        ReaderView& view = open("m1");
        // A case that should stay in the web view must show a body document and must create no
        // plain view.
        if (!c.plain) {
            ASSERT_TRUE(shown());
            EXPECT_TRUE(body->last);
            EXPECT_FALSE(view.plainBody());
            continue;
        }
        ASSERT_TRUE(shownAsPlainText());
        // The web view was never given the document.
        EXPECT_EQ(body->calls, 0);
        PlainMessageView* plain = view.plainBody();
        ASSERT_TRUE(plain);
        EXPECT_TRUE(plain->notice()->isVisible());
        EXPECT_EQ(plain->notice()->text(), QString::fromUtf8(ReaderText::largeMessage));
        const QStringList shownLines = plain->text().trimmed().split(QLatin1Char('\n'));
        ASSERT_FALSE(shownLines.isEmpty());
        // The first shown line is compared with each case's expected text, which for the fake
        // data: case starts with the literal src="data: text.
        EXPECT_EQ(shownLines.front(), QString::fromStdString(c.firstLine));
        if (c.firstLine == "Line 1") {
            // Every line, in order, up to the last one written.
            for (qsizetype i = 0; i < shownLines.size(); ++i) {
                ASSERT_EQ(shownLines[i], QStringLiteral("Line %1").arg(i + 1));
            }
            const std::string& source = c.raw;
            // The last line written is read back from the raw message: from the last "Line " up to
            // the next '<' (HTML) or '\r' (plain text). This shows the plain view kept the whole
            // body and did not truncate it.
            const std::size_t last = source.rfind("Line ");
            EXPECT_EQ(shownLines.back().toStdString(),
                      source.substr(last, source.find_first_of("<\r", last) - last));
        }
    }
}

TEST_F(ReaderViewTest, ThePlainViewKeepsTheReadersKeysAndTextSize) {
    scripted(account).setRawMessage("m1",
                                    rawMessage("big", lines(BodyRenderer::plainTextFrom + 1)));
    scripted(account).setRawMessage("m2", rawMessage("small", "<p>small</p>"));
    ReaderView& view = open("m1");
    ASSERT_TRUE(shownAsPlainText());
    PlainMessageView* plain = view.plainBody();
    const int pixels = plain->textView()->font().pixelSize();
    preferences->setValue("textSize", 20.0);
    // The plain view's pixel size scales by 20/13 and is rounded, so 13 px becomes 20 px, just as
    // the web body is zoomed.
    EXPECT_EQ(plain->textView()->font().pixelSize(), qRound(pixels * 20.0 / 13.0));

    view.activateWindow();
    plain->keyTarget()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return plain->keyTarget()->hasFocus(); }, 5000));
    QScrollBar* scroll = plain->textView()->verticalScrollBar();
    ASSERT_EQ(scroll->value(), 0);
    // Space pages down and Shift+Space pages back. Returning to exactly afterSpace shows the two
    // are symmetric, while PageDown, End and Ctrl+Home use the usual scrolling.
    QTest::keyClick(plain->keyTarget(), Qt::Key_Space);
    const int afterSpace = scroll->value();
    EXPECT_GT(afterSpace, 0);
    QTest::keyClick(plain->keyTarget(), Qt::Key_PageDown);
    EXPECT_GT(scroll->value(), afterSpace);
    QTest::keyClick(plain->keyTarget(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(scroll->value(), afterSpace);
    QTest::keyClick(plain->keyTarget(), Qt::Key_End);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    QTest::keyClick(plain->keyTarget(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(scroll->value(), 0);
    QTest::keyClick(plain->keyTarget(), Qt::Key_Escape);
    EXPECT_TRUE(model->path().empty());

    // The next message, of an ordinary size, goes to the web view and
    // nothing of the large one stays.
    view.setMessageID("m2");
    ASSERT_TRUE(shown());
    // Switching to an ordinary message clears the large text, and the web body receives exactly
    // one document.
    EXPECT_TRUE(plain->text().isEmpty());
    EXPECT_EQ(body->calls, 1);
}

// Opened from the list, the reader is given the keyboard (the window focuses
// it); the body takes it over as soon as it shows, web view or plain view,
// so Space and End scroll without a click, and Escape and "u" still close.
TEST_F(ReaderViewTest, TheBodyHasTheKeyboardAsSoonAsItShows) {
    scripted(account).setRawMessage("m1", rawMessage("keys", "<p>x</p>"));
    scripted(account).setRawMessage("m2",
                                    rawMessage("big", lines(BodyRenderer::plainTextFrom + 1)));
    // Holds the first fetch, so the reader itself can take focus while it is still on the progress
    // area.
    const auto gate = scripted(account).holdNext(Op::rawMessage);
    ReaderView& view = open("m1");
    view.activateWindow();
    view.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view.hasFocus(); }));
    // Still loading: the reader itself holds the keyboard, Escape works.
    EXPECT_EQ(view.area(), ReaderView::Area::progress);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return view.area() == ReaderView::Area::body; }, 10000));
    // Once the body shows, the keyboard moves to the body's key target without any click.
    EXPECT_TRUE(waitUntil([&] { return body->keyTarget()->hasFocus(); }));
    preferences->setValue("gmailShortcuts", true);
    QTest::keyClick(body->keyTarget(), Qt::Key_U);
    EXPECT_TRUE(model->path().empty());

    // The plain view of a large body: Space pages at once.
    model->setPath({"m2"});
    view.setMessageID("m2");
    view.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view.area() == ReaderView::Area::plainBody; }, 30000));
    PlainMessageView* plain = view.plainBody();
    ASSERT_TRUE(waitUntil([&] { return plain->keyTarget()->hasFocus(); }));
    QScrollBar* scroll = plain->textView()->verticalScrollBar();
    // Keys go to whatever widget has focus, so these checks pass only if the plain view really
    // took the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_GT(scroll->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(model->path().empty());

    // Focus the user put elsewhere in the reader (the header) stays there
    // when the body changes.
    QWidget* header = view.header();
    header->setFocusPolicy(Qt::StrongFocus);
    header->setFocus();
    ASSERT_TRUE(waitUntil([&] { return header->hasFocus(); }));
    // Rendering again must not pull focus back into the body, because the user moved it to the
    // header.
    view.render();
    EXPECT_TRUE(header->hasFocus());
}

// One enormous line is laid out in blocks, so it shows at once; the text
// stays whole and in order.
TEST(PlainMessageViewTest, AVeryLongLineIsShownInBlocksAndWhole) {
    const QString words = QStringLiteral("word ").repeated(3000);
    const QString unbroken = QString(9000, QLatin1Char('x'));
    // U+1F600 takes two UTF-16 units, D83D and DE00. A block that starts with DE00 would mean a
    // cut fell between them.
    QString pairs; // U+1F600 over and over: a cut must not split a pair
    for (int i = 0; i < 5000; ++i) {
        pairs += QString::fromUcs4(U"\U0001F600");
    }
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"words", words},
        {"no space", unbroken},
        {"surrogate pairs", pairs},
        {"short lines around a long one",
         QStringLiteral("first\n") + words + QStringLiteral("\nlast")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlainMessageView view;
        view.setText(c.text);
        const QTextDocument* document = view.textView()->document();
        // More than one block shows that the single line was split, and every block stays within
        // maxBlock characters. block.length() counts the block separator, which is why 1 is
        // subtracted.
        EXPECT_GT(document->blockCount(), 1);
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            EXPECT_LE(block.length() - 1, PlainMessageView::maxBlock);
            EXPECT_FALSE(block.text().startsWith(QChar(0xDE00)));
        }
        // Only line ends were added.
        QString shown = view.text();
        QString original = c.text;
        // QString::remove changes its object, so it works on the copies. Once the added line ends
        // are removed, the text must match the input exactly.
        EXPECT_EQ(shown.remove(QLatin1Char('\n')), original.remove(QLatin1Char('\n')));
    }
    // Ordinary lines are left as they are.
    PlainMessageView view;
    view.setText(QStringLiteral("one\ntwo"));
    EXPECT_EQ(view.text(), QStringLiteral("one\ntwo"));
}

TEST_F(ReaderViewTest, AttachmentsListedByCleanedNameAndSize) {
    // The inline PNG has a Content-ID that the HTML references, so it is drawn and not listed.
    // Only the PDF with the "../" name becomes a button.
    const std::string raw =
        "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<p>see <img src='cid:logo'></p>\r\n"
        "--b\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Disposition: inline\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
        "--b\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename=\"../report&co.pdf\"\r\n\r\n" +
        std::string(1500, 'x') + "\r\n--b--\r\n";
    scripted(account).setRawMessage("m1", raw);
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    const auto& buttons = view.attachmentsBar()->buttons();
    ASSERT_EQ(buttons.size(), 1u); // the inline Content-ID image is shown, not listed
    EXPECT_FALSE(view.attachmentsBar()->isHidden());
    // The name is cleaned to "_report&co.pdf". In a button's text "&" marks a mnemonic, so it is
    // doubled there, and 1500 bytes shows as "1." something kB.
    EXPECT_TRUE(buttons[0]->text().startsWith(QStringLiteral("_report&&co.pdf (1.")))
        << buttons[0]->text().toStdString();
    EXPECT_TRUE(buttons[0]->text().endsWith(QStringLiteral(" kB)")));
    // The tooltip keeps a single "&", checked as Qt would show it.
    EXPECT_EQ(shownToolTip(buttons[0]->toolTip()), QStringLiteral("Save _report&co.pdf…"));
}

TEST_F(ReaderViewTest, AttachmentToolTipsShowTheNameAsItIs) {
    // Names as Qt would misread them: entities, or markup that a tooltip
    // would render.
    const std::vector<std::string> names{"a&amp;b.txt", "a&lt;b.txt", "<i>bold.txt", "x<y>z.txt"};
    std::string raw = "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                      "--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n";
    for (const std::string& name : names) {
        raw += "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" +
               name + "\"\r\n\r\nx\r\n";
    }
    raw += "--b--\r\n";
    scripted(account).setRawMessage("m1", raw);
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    const auto& buttons = view.attachmentsBar()->buttons();
    ASSERT_EQ(buttons.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(shownToolTip(buttons[i]->toolTip()),
                  QStringLiteral("Save %1…").arg(QString::fromStdString(names[i])));
    }
}

TEST_F(ReaderViewTest, RecipientRowsShowThreeLinesUntilClicked) {
    std::string to;
    // Builds 60 long recipients, used for both To and Cc, so both rows are far taller than three
    // lines.
    for (int i = 0; i < 60; ++i) {
        to += (i ? ", " : "") + std::string("Person Number ") + std::to_string(i) + " <person" +
              std::to_string(i) + "@example.com>";
    }
    scripted(account).setRawMessage("m1", "From: a@example.com\r\nTo: " + to + "\r\nCc: " + to +
                                              "\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
                                              "Content-Type: text/plain\r\n\r\nbody\r\n");
    ReaderView& view = open("m1");
    ASSERT_TRUE(shown());
    CappedLabel* toLabel = view.header()->toLabel();
    CappedLabel* ccLabel = view.header()->ccLabel();
    const int line = toLabel->fontMetrics().lineSpacing();
    for (CappedLabel* label : {toLabel, ccLabel}) {
        ASSERT_TRUE(waitUntil([&] { return label->isCapped(); }, 5000));
        EXPECT_TRUE(label->text().endsWith(QStringLiteral("…")));
        // Three lines of spacing plus 4 px of slack is the height a capped row may take, and
        // fullText still ends with the 60th address.
        EXPECT_LE(label->height(), 3 * line + 4);
        EXPECT_TRUE(label->fullText().endsWith(QStringLiteral("<person59@example.com>")));
    }
    // The body keeps most of the reader.
    EXPECT_GT(body->widget()->height(), 150) << "header " << view.header()->height();

    // A click shows every recipient; another folds them again.
    QTest::mouseClick(toLabel, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(toLabel->text(), toLabel->fullText());
    EXPECT_TRUE(waitUntil([&] { return toLabel->height() > 3 * line + 4; }, 5000));
    QTest::mouseClick(toLabel, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(toLabel->text().endsWith(QStringLiteral("…")));
}

} // namespace
} // namespace qp::test
