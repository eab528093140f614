/*
 * Tests for the main window's content view, each run against the fixture's model, window manager
 * and scripted providers. They change the model (accounts, path, error, pending draft, background
 * notice) and check how the view follows. That covers the welcome screen versus split view, the
 * reader and back action of the detail pane, and sidebar widths that scale with the text size
 * preference. It also covers one refresh per content view, the opening of a pending compose draft,
 * the error alert, and a notice band that neither shifts rows nor steals focus.
 */
#include "MainWindowFixture.hpp"
#include "app/shell/Fonts.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/NoticeBar.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "app/window/WelcomeView.hpp"
#include "support/WindowWait.hpp"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <cmath>

namespace qp::test {
namespace {

class ContentViewTest : public MainWindowFixture {};

TEST_F(ContentViewTest, WelcomeAndSplitViewFollowTheAccounts) {
    start();
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ContentView& content = *window->content();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillpost"));
    // With no accounts, the stack shows the welcome page.
    EXPECT_EQ(content.stack()->currentWidget(), content.welcome());

    const Account account = addAccount(ProviderKind::imap);
    model->setAccounts({account});
    EXPECT_EQ(content.stack()->currentWidget(), content.split());

    // The reader for the last id of the path, above the table.
    model->setPath({"m1", "m2"});
    // The detail pane builds its reader for the last id, so the path {"m1","m2"} yields a stub
    // reader whose label text is "m2", with the back action shown.
    DetailPane& detail = *content.detail();
    ASSERT_NE(detail.reader(), nullptr);
    EXPECT_EQ(detail.reader()->objectName(), QStringLiteral("stub-reader"));
    EXPECT_EQ(qobject_cast<QLabel*>(detail.reader())->text(), QStringLiteral("m2"));
    EXPECT_TRUE(detail.reader()->isVisible());
    EXPECT_TRUE(detail.backAction()->isVisible());

    // Removing the last account while the reader shows: the welcome screen.
    model->setAccounts({});
    EXPECT_EQ(content.stack()->currentWidget(), content.welcome());
    // The path is cleared before the account returns, so the split view comes back with the table,
    // no reader and no back action.
    model->setPath({});
    model->setAccounts({account});
    EXPECT_EQ(content.stack()->currentWidget(), content.split());
    EXPECT_EQ(detail.reader(), nullptr);
    EXPECT_TRUE(detail.messageTable()->isVisible());
    EXPECT_FALSE(detail.backAction()->isVisible());
}

TEST_F(ContentViewTest, BackPopsThePath) {
    addAccount(ProviderKind::imap);
    start();
    MainWindow* window = openMain();
    DetailPane& detail = *window->content()->detail();
    EXPECT_EQ(detail.backAction()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    model->setPath({"a", "b"});
    // Each trigger drops the last id: {"a","b"} becomes {"a"} and the reader shows "a"; a second
    // trigger empties the path and removes the reader.
    detail.backAction()->trigger();
    EXPECT_EQ(model->path(), std::vector<std::string>{"a"});
    EXPECT_EQ(qobject_cast<QLabel*>(detail.reader())->text(), QStringLiteral("a"));
    detail.backAction()->trigger();
    EXPECT_TRUE(model->path().empty());
    EXPECT_EQ(detail.reader(), nullptr);
}

TEST_F(ContentViewTest, SidebarColumnKeepsItsWidth) {
    addAccount(ProviderKind::imap);
    start();
    MainWindow* window = openMain();
    ContentView& content = *window->content();
    ASSERT_TRUE(waitExposed(*window, 5000));
    EXPECT_EQ(content.sidebar()->width(), ContentView::sidebarInitialWidth);
    EXPECT_EQ(content.sidebar()->minimumWidth(), 170);
    EXPECT_EQ(content.sidebar()->maximumWidth(), 280);
    // The sidebar is bounded to 170–280 at size 13; widening the window to 1500 must leave it at
    // its initial width rather than stretching it.
    window->resize(1500, 800);
    QApplication::processEvents();
    EXPECT_EQ(content.sidebar()->width(), ContentView::sidebarInitialWidth);
}

TEST_F(ContentViewTest, SidebarColumnWidensWithTheTextSize) {
    const Account account = addAccount(ProviderKind::imap, "grace.h@example.test");
    start();
    MainWindow* window = openMain();
    ContentView& content = *window->content();
    ASSERT_TRUE(waitExposed(*window, 5000));
    // Size 13 comes last, so the column must also shrink back; there the factor is 1 and the
    // unscaled widths apply.
    for (double size : {20.0, 26.0, 13.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        QApplication::processEvents();
        // Each width is scaled by size/13 and rounded, e.g. at 20, 170 × 20 / 13 = 261.5 becomes
        // 262 and 280 becomes 431; at 26 they double to 340 and 560.
        const auto scaled = [size](int width) {
            return static_cast<int>(std::lround(width * size / 13));
        };
        EXPECT_EQ(content.sidebar()->minimumWidth(), scaled(170)) << size;
        EXPECT_EQ(content.sidebar()->maximumWidth(), scaled(280)) << size;
        EXPECT_EQ(content.sidebar()->width(), scaled(ContentView::sidebarInitialWidth)) << size;
    }
    // Started at a larger size, the column starts wider too.
    closeAndWait(window);
    // The size is set while no window is open, so the new window's content is built at 20 from the
    // start.
    preferences->setValue(QStringLiteral("textSize"), 20.0);
    window = openMain();
    ASSERT_TRUE(waitExposed(*window, 5000));
    EXPECT_EQ(window->content()->sidebar()->width(), 323);
    // The account's name in its header's bold face fits beside the row's
    // margins.
    const QFontMetrics bold(textFont(20, QFont::Bold));
    // The account label measured in the bold face at 20, plus 20 pixels for the row's margins,
    // must still be narrower than the column.
    EXPECT_LT(bold.horizontalAdvance(QString::fromStdString(account.label())) + 20,
              window->content()->sidebar()->width());
}

TEST_F(ContentViewTest, OneRefreshPerShowing) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    MainWindow* window = openMain();
    ASSERT_TRUE(idle());
    // The counter belongs to the content view, and listLabels on the scripted provider counts the
    // actual server calls; both must be 1 after the first showing.
    EXPECT_EQ(window->content()->initialRefreshes(), 1);
    EXPECT_EQ(scripted(account).callCount(Op::listLabels), 1U);

    // A second account, hiding and showing the same window: no new refresh.
    model->setAccounts({account, addAccount(ProviderKind::imap)});
    window->hide();
    window->show();
    ASSERT_TRUE(idle());
    EXPECT_EQ(window->content()->initialRefreshes(), 1);
    EXPECT_EQ(scripted(account).callCount(Op::listLabels), 1U);

    // Closed and opened again: new content, one more refresh.
    closeAndWait(window);
    // A window opened after closing has a new content view with its own counter at 1, while the
    // provider's call count rises to 2.
    MainWindow* again = openMain();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(idle());
    EXPECT_EQ(again->content()->initialRefreshes(), 1);
    EXPECT_EQ(scripted(account).callCount(Op::listLabels), 2U);
}

TEST_F(ContentViewTest, StartedWithoutAccountTheRefreshDoesNothing) {
    start();
    MainWindow* window = openMain();
    ASSERT_TRUE(idle());
    EXPECT_EQ(window->content()->initialRefreshes(), 1);
    // The refresh still runs and is counted, but with no accounts the factory creates no
    // providers.
    EXPECT_TRUE(factory->providers.empty());
}

TEST_F(ContentViewTest, APendingDraftOpensOneWindowAndIsCleared) {
    start();
    std::vector<UUID> opened;
    // The registered compose factory records each opened draft id and returns a bare widget, so
    // opened lists every window the view asked for.
    windows->registerCompose([&](const UUID& id, const ComposeDraft&) -> QWidget* {
        opened.push_back(id);
        return new QWidget;
    });
    const auto seed = [&] {
        ComposeDraft draft;
        draft.id = UUID::random();
        model->composeSeeds()[draft.id] = draft;
        return draft.id;
    };
    // Present before the window: not opened then.
    const UUID early = seed();
    // A draft pending before the main window exists is not opened when the window appears.
    model->setPendingCompose(early);
    openMain();
    EXPECT_TRUE(opened.empty());

    const UUID id = seed();
    QSignalSpy changes(model.get(), &AppModel::pendingComposeChanged);
    model->setPendingCompose(id);
    EXPECT_EQ(opened, std::vector<UUID>{id});
    EXPECT_EQ(model->pendingCompose(), std::nullopt);
    // Two changes are expected: one for setting the pending draft and one for the view clearing it
    // after opening its window.
    EXPECT_EQ(changes.count(), 2);
    ASSERT_NE(windows->composeWindow(id), nullptr);
}

TEST_F(ContentViewTest, ErrorsShowVerbatimAndDismissingClearsThem) {
    start();
    MainWindow* window = openMain();
    // The markup and ampersand must reach the alert unchanged; a label must hold exactly this text
    // in plain format.
    const std::string message = "<b>x</b> & y";
    model->setErrorMessage(message);
    QDialog* alert = waitForDialog();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Something went wrong"));
    bool verbatim = false;
    for (QLabel* label : alert->findChildren<QLabel*>()) {
        verbatim = verbatim || (label->text() == QString::fromStdString(message) &&
                                label->textFormat() == Qt::PlainText);
    }
    EXPECT_TRUE(verbatim);

    QSignalSpy changes(model.get(), &AppModel::errorMessageChanged);
    // Dismissing with the reject button clears the model's error, with exactly one change signal,
    // and the dialog then closes.
    ASSERT_TRUE(pressButton(*alert, QDialogButtonBox::RejectRole));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(waitUntil([] { return openDialogs().empty(); }, 5000));

    // A later error presents the alert again.
    model->setErrorMessage(std::string("Server error 500: down"));
    EXPECT_NE(waitForDialog(), nullptr);
    (void)window;
}

// A notice of work nobody asked for (a start, a check) comes while the user
// points and types: the band that shows it moves no row of the sidebar or
// the list under the pointer, leaves the keyboard where it is, shows its
// text as written, and goes with its OK from the keyboard, again moving
// nothing.
TEST_F(ContentViewTest, TheNoticeBandMovesNothingUnderThePointerNorTakesTheKeys) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitExposed(*window, 5000));
    window->activateWindow();
    ContentView& content = *window->content();
    QTreeView& tree = *content.sidebar()->tree();
    QWidget& table = *content.detail()->messageTable();
    // Records the account's header row and the message table origin in window coordinates, so any
    // shift caused by the band shows up as a changed pair.
    const auto places = [&] {
        const QRect header = tree.visualRect(content.sidebar()->rows()->accountIndex(account.id));
        return std::pair(tree.viewport()->mapTo(window, header.topLeft()),
                         table.mapTo(window, QPoint(0, 0)));
    };
    // The table gets focus first, so the test can check that the notice leaves the keyboard there.
    table.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &table; }, 5000));
    const auto before = places();

    NoticeBar& bar = *content.noticeBar();
    EXPECT_FALSE(bar.isVisible());
    // Quotes, markup and brackets in the notice must show verbatim in a plain text label.
    const std::string told = "Your message \u201C<b>Minutes</b>\u201D was sent, but the server "
                             "refused its copy for the Sent folder: [OVERQUOTA] Quota exceeded "
                             "(mailbox for user is full)";
    model->setBackgroundNotice(told);
    QApplication::processEvents();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.text()->text(), QString::fromStdString(told));
    EXPECT_EQ(bar.text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(places(), before) << "the band moved rows under the pointer";
    EXPECT_EQ(QApplication::focusWidget(), &table);
    // No modal widget may appear; the notice is shown in the band only.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    bar.okButton()->setFocus(Qt::TabFocusReason);
    // Space on the focused OK button dismisses the notice, clearing it in the model and hiding the
    // band, with the rows again unmoved.
    QTest::keyClick(bar.okButton(), Qt::Key_Space);
    EXPECT_FALSE(model->backgroundNotice());
    EXPECT_FALSE(bar.isVisible());
    QApplication::processEvents();
    EXPECT_EQ(places(), before);
    EXPECT_NE(QApplication::focusWidget(), nullptr) << "the keys still go somewhere";
}

TEST_F(ContentViewTest, AnErrorPresentBeforeTheWindowShowsWithIt) {
    start();
    // An error set before the window exists is presented as soon as the window opens, and
    // rejecting the alert clears it.
    model->setErrorMessage(std::string("Mail protocol error: bye"));
    openMain();
    QDialog* alert = waitForDialog();
    ASSERT_NE(alert, nullptr);
    alert->reject();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

} // namespace
} // namespace qp::test
