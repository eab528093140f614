// The main window by keyboard alone against a real Dovecot, with the real
// reader (QtWebEngine) and compose window, on an X server.
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/reader/SecureMessageView.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarView.hpp"
#include "support/EventLoopWait.hpp"
#include "support/ScreenshotCheck.hpp"

#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWindow>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// A morning's reading by keyboard alone against the real server, keys sent
// to whichever window the desktop has focused, as a keyboard would: open a
// message with Return and page through it at once, come back with Escape
// and go on to the next row, find with Ctrl+F, walk the sidebar, and answer
// a message by typing straight after Ctrl+R. Screenshots are kept for eyes.
TEST(MainWindowDovecot, AKeyboardWalk) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 12; ++i) {
        std::string raw = "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\nSubject: " +
                          std::string(i == 5 ? "Team lunch menu" : "Note " + std::to_string(i)) +
                          "\r\nDate: Mon, 14 Dec 2026 " + std::to_string(10 + i / 10) + ":" +
                          std::to_string(10 + i % 10) + ":00 +0000\r\nMessage-ID: <k" +
                          std::to_string(i) + "@example.test>\r\n\r\n";
        for (int line = 1; line <= 200; ++line) {
            raw += "Line " + std::to_string(line) + " of message " + std::to_string(i) + ".\r\n";
        }
        server.save("INBOX", raw);
    }
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    services.preferences->setValue(QStringLiteral("gmailShortcuts"), true);
    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(waitUntil([&] { return model.messages().size() == 12; }, 30000)) << server.log();
    const QString shots = QStringLiteral(QP_SCREENSHOT_DIR);
    DetailPane& detail = *window->content()->detail();
    auto* list = qobject_cast<MessageTableView*>(detail.messageTable());
    ASSERT_NE(list, nullptr);
    MessageTable& table = *list->table();
    const auto rowIDs = [&] {
        return list->tableModel()->rowIDs();
    };
    const auto type = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow* focused = QGuiApplication::focusWindow();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    };
    const auto typeText = [](const QString& text) {
        for (const QChar c : text) {
            QWindow* focused = QGuiApplication::focusWindow();
            ASSERT_NE(focused, nullptr);
            QTest::keyClick(focused, c.toLatin1());
        }
    };
    ASSERT_TRUE(waitUntil([&] { return table.hasFocus(); }));

    // Row 8 by the arrow keys, opened with Return: the body scrolls by keys.
    model.setSelection({rowIDs().front()});
    for (int i = 0; i < 7; ++i) {
        type(Qt::Key_Down);
    }
    ASSERT_EQ(model.selection(), (std::set<std::string>{rowIDs()[7]}));
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return detail.reader() != nullptr; }));
    auto* reader = qobject_cast<ReaderView*>(detail.reader());
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reader->area() == ReaderView::Area::body; }, 30000));
    auto* body = dynamic_cast<SecureMessageView*>(reader->body());
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(waitUntil([&] { return body->page()->contentsSize().height() > 2000; }, 30000));
    EXPECT_TRUE(waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && reader->isAncestorOf(focused);
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "no focus");
    type(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return body->page()->scrollPosition().y() > 0; }, 10000));
    type(Qt::Key_End);
    EXPECT_TRUE(waitUntil(
        [&] {
            return body->page()->scrollPosition().y() > body->page()->contentsSize().height() / 2;
        },
        10000));
    runFor(500); // the engine's frame catches up with its scrolling
    shootWindow(*window, QStringLiteral("walk-1-reader-after-end"), shots);

    // Shift+Tab leaves the body for the window's other parts, and the
    // reader gives it back to the body when tabbed into.
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && focused != reader && !reader->isAncestorOf(focused);
    }));
    reader->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && reader->isAncestorOf(focused);
    }));

    // Escape, then Down: the next row after the one read.
    type(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return model.path().empty() && table.hasFocus(); }));
    type(Qt::Key_Down);
    EXPECT_EQ(model.selection(), (std::set<std::string>{rowIDs()[8]}));
    shootWindow(*window, QStringLiteral("walk-2-list-after-reading"), shots);

    // Letters that are no shortcut do nothing in the list.
    const auto before = model.selection();
    typeText(QStringLiteral("t"));
    EXPECT_EQ(model.selection(), before);

    // Ctrl+F, a word, Escape: back in the list, the search cleared.
    type(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return list->searchField()->hasFocus(); }));
    typeText(QStringLiteral("lunch"));
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("lunch"));
    shootWindow(*window, QStringLiteral("walk-3-find"), shots);
    EXPECT_EQ(app.windows().composeWindowCount(), 0);
    type(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return table.hasFocus(); }));
    EXPECT_TRUE(list->searchField()->text().isEmpty());
    EXPECT_TRUE(
        waitUntil([&] { return model.messages().size() == 12 && !model.isLoading(); }, 30000));

    // The Edit menu offers nothing the list cannot do.
    QMenu* edit = nullptr;
    for (QAction* menu : window->menuBar()->actions()) {
        if (menu->text() == QStringLiteral("&Edit")) {
            edit = menu->menu();
        }
    }
    ASSERT_NE(edit, nullptr);
    for (QAction* item : edit->actions()) {
        if (item->text() == QStringLiteral("Undo") || item->text() == QStringLiteral("Paste")) {
            EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
        }
    }

    // The sidebar: arrows walk it, Return goes back to the list.
    QTreeView& tree = *window->content()->sidebar()->tree();
    tree.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return tree.hasFocus(); }));
    type(Qt::Key_Down);
    type(Qt::Key_Down);
    EXPECT_TRUE(tree.hasFocus());
    EXPECT_EQ(model.sidebarSelection()->ref, MailboxRef::system(Mailbox::sent));
    shootWindow(*window, QStringLiteral("walk-4-sidebar"), shots);
    type(Qt::Key_Up);
    type(Qt::Key_Up);
    type(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return table.hasFocus(); }));
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 12 && !model.isLoading(); }, 30000));

    // Ctrl+R and typing at once, on a message not fetched yet.
    const std::string replied = rowIDs()[10];
    model.setSelection({replied});
    type(Qt::Key_R, Qt::ControlModifier);
    typeText(QStringLiteral("Thanks Ana, excellent"));
    EXPECT_EQ(model.selection(), (std::set<std::string>{replied}));
    ASSERT_TRUE(waitUntil([&] { return app.windows().composeWindowCount() == 1; }, 30000));
    QWidget* compose = shownComposeWindow();
    ASSERT_NE(compose, nullptr);
    auto* editor = compose->findChild<ComposeTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return editor->toPlainText().startsWith(QStringLiteral("Thanks Ana, excellent"));
    })) << editor->toPlainText().left(80).toStdString();
    EXPECT_EQ(model.selection(), (std::set<std::string>{replied}));
    EXPECT_EQ(model.messages().size(), 12U); // nothing archived
    for (const MessageSummary& message : model.messages()) {
        EXPECT_FALSE(message.isStarred) << message.subject;
    }
    shootWindow(*compose, QStringLiteral("walk-5-reply-typed-at-once"), shots);
    EXPECT_TRUE(waitUntil([&] { return model.runningTasks() == 0 && !model.isLoading(); }, 30000));
}

} // namespace
} // namespace qp::test
