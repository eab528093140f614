// The app started while its IMAP server refuses or keeps silent, with the
// real window on an X server and a real Dovecot behind the switchable proxy:
// the user types at once, no alert takes the keys, the account shows what it
// last knew and its note can be read whole. Screenshots are kept for eyes.
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "WindowTyping.hpp"
#include "app/compose/AddressField.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/table/PagerControl.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarDelegate.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "model/AccountStore.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/ScreenshotCheck.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <gtest/gtest.h>
#include <set>

namespace qp::test {
namespace {

constexpr int kMessages = 30;
constexpr int kRead = 3;

// Every dialog or message box that shows itself anywhere in the app while
// the watcher lives.
class DialogWatch : public QObject {
public:
    DialogWatch() { qApp->installEventFilter(this); }
    ~DialogWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
                const auto* box = qobject_cast<QMessageBox*>(dialog);
                shown << (box ? box->text() : dialog->windowTitle());
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

class StartWithoutServer : public ::testing::TestWithParam<LoopbackProxy::Mode> {
protected:
    void SetUp() override {
        for (int i = 1; i <= kMessages; ++i) {
            server.save(
                "INBOX",
                "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\nSubject: Start " +
                    std::to_string(i) + "\r\nDate: Mon, 14 Dec 2026 10:" + (i < 10 ? "0" : "") +
                    std::to_string(i) + ":00 +0000\r\nMessage-ID: <s" + std::to_string(i) +
                    "@example.test>\r\n\r\nBody " + std::to_string(i) + ".\r\n");
        }
        for (int uid = 1; uid <= kRead; ++uid) {
            server.addFlags("INBOX", uid, "\\Seen");
        }
        services = servicesFor(server, certificates, folder);
        services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
        services.preferences->setValue(QStringLiteral("gmailShortcuts"), true);
        account = AccountStore::decode(services.preferences->accountsData().toStdString()).front();
        account.server->imapPort = proxy.port();
        services.preferences->setAccountsData(
            QByteArray::fromStdString(AccountStore::encode({account})));
    }

    // Ends the app once nothing of it runs any more.
    static void quit(std::unique_ptr<QuillpostApp>& app) {
        EXPECT_TRUE(waitUntil(
            [&] { return app->model().runningTasks() == 0 && !app->model().isLoading(); }, 30000));
        app.reset();
    }

    static MainWindow* showWindow(QuillpostApp& app) {
        auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        }
        return window;
    }

    // A day with the server answering: both pages read, so that they and
    // the counts are stored.
    void aDayOnline() {
        auto app = std::make_unique<QuillpostApp>(services);
        AppModel& model = app->model();
        ASSERT_NE(showWindow(*app), nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                return model.messages().size() == 25 && !model.isLoading() &&
                       model.unreadCount(account.id, MailboxRef::system(Mailbox::inbox)) ==
                           kMessages - kRead;
            },
            30000))
            << server.log();
        model.spawnTask([&model]() -> QCoro::Task<> { co_await model.nextPage(); });
        ASSERT_TRUE(
            waitUntil([&] { return model.messages().size() == 5 && !model.isLoading(); }, 30000));
        quit(app);
    }

    static QString shotName(const QString& step) {
        return QStringLiteral("start-%1-%2")
            .arg(GetParam() == LoopbackProxy::Mode::refuse ? QStringLiteral("refused")
                                                           : QStringLiteral("silent"))
            .arg(step);
    }

    const TestCertificates certificates;
    DovecotServer server{certificates};
    LoopbackProxy proxy{server.tlsPort()};
    TempDir folder;
    AppModel::Services services;
    Account account;
};

// Started with the server refusing or silent, the user presses Ctrl+N and
// types at once: the compose window gets every key, and no alert ever shows.
// The list shows the stored page with the last known badge, no key typed
// acts on its rows, the pager reaches the stored second page, Get Mail asks
// again, and the account's note is drawn whole in a 220 px sidebar.
TEST_P(StartWithoutServer, TheKeyboardStaysTheUsersAndTheLastKnownStateShows) {
    aDayOnline();
    proxy.set(GetParam());

    DialogWatch dialogs;
    auto app = std::make_unique<QuillpostApp>(services);
    AppModel& model = app->model();
    MainWindow* window = showWindow(*app);
    ASSERT_NE(window, nullptr);
    const QString shots = QStringLiteral(QP_SCREENSHOT_DIR);
    auto* list = qobject_cast<MessageTableView*>(window->content()->detail()->messageTable());
    ASSERT_NE(list, nullptr);

    // At once: a new message, the recipient typed straight after.
    type(Qt::Key_N, Qt::ControlModifier);
    const QString recipient = QStringLiteral("bob e# o@example.test");
    typeText(recipient);
    ASSERT_TRUE(waitUntil([&] { return app->windows().composeWindowCount() == 1; }, 10000));
    QWidget* compose = shownComposeWindow();
    ASSERT_NE(compose, nullptr);
    auto* view = compose->findChild<ComposeView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitUntil([&] { return view->field(ComposeView::Field::to)->text() == recipient; }))
        << view->field(ComposeView::Field::to)->text().toStdString();

    // The failure arrives while the user writes: the stored page stands in
    // and the account's note says why; the keys still go where they are typed.
    const bool refused = GetParam() == LoopbackProxy::Mode::refuse;
    ASSERT_TRUE(waitUntil(
        [&] {
            const bool noted = refused ? model.accountErrors().contains(account.id)
                                       : model.isWaitingForServer(account.id);
            return noted && model.messages().size() == 25;
        },
        30000));
    ASSERT_TRUE(waitUntil([&] { return compose->isActiveWindow(); }));
    typeText(QStringLiteral(", ann@example.test"));
    EXPECT_EQ(view->field(ComposeView::Field::to)->text(),
              recipient + QStringLiteral(", ann@example.test"));
    shootWindow(*compose, shotName(QStringLiteral("1-compose")), shots);
    QPointer<QWidget> composeAlive(compose);
    compose->close();
    QMessageBox* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ask = composeAlive ? composeAlive->findChild<QMessageBox*>() : nullptr;
        return ask && ask->isVisible();
    }));
    for (QAbstractButton* button : ask->buttons()) {
        if (ask->buttonRole(button) == QMessageBox::DestructiveRole) {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return composeAlive.isNull() || !composeAlive->isVisible(); }));
    const int asked = static_cast<int>(dialogs.shown.size());
    if (!waitUntil([&] { return window->isActiveWindow(); }, 1000)) {
        window->activateWindow(); // no window manager gives it back under Xvfb
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    }

    // The list: the stored rows, untouched by the keys typed, and the badge
    // the account last had.
    const auto rows = list->tableModel()->rowIDs();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_TRUE(model.path().empty()) << "no key opened a row";
    SidebarView& sidebar = *window->content()->sidebar();
    const QModelIndex header = sidebar.rows()->accountIndex(account.id);
    const QModelIndex inbox = sidebar.rows()->index(0, 0, header);
    EXPECT_TRUE(waitUntil([&] {
        return inbox.data(SidebarModel::BadgeRole).toLongLong() == kMessages - kRead;
    })) << "the last known badge";
    EXPECT_FALSE(model.isLoading());
    PagerControl& pager = *list->pager();
    EXPECT_TRUE(pager.olderButton()->isEnabled());
    EXPECT_EQ(model.pageLabel().toStdString(), "1\u201325 of 30");

    // Get Mail asks the server again; the pager reaches the stored page 2.
    list->table()->setFocus(Qt::TabFocusReason);
    model.setSelection({rows[1]});
    const std::int64_t before = model.loadGeneration();
    type(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return model.loadGeneration() > before && !model.isLoading(); }));
    EXPECT_EQ(list->tableModel()->rowIDs(), rows);
    EXPECT_EQ(model.selection(), (std::set<std::string>{rows[1]}));
    type(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return model.messages().size() == 5 && !model.isLoading(); }))
        << model.pageLabel().toStdString();
    EXPECT_EQ(model.pageLabel().toStdString(), "26\u201330 of 30");

    // The note, whole, under the account's name in a sidebar of 220 px.
    auto* split = qobject_cast<QSplitter*>(sidebar.parentWidget());
    ASSERT_NE(split, nullptr);
    split->setSizes({220, split->width() - 220});
    ASSERT_TRUE(waitUntil([&] { return sidebar.width() == 220; }));
    const QString note = SidebarDelegate::accountNote(header);
    EXPECT_TRUE(refused ? note.startsWith(QStringLiteral("Could not connect"))
                        : note == SidebarDelegate::waitingText)
        << note.toStdString();
    QTreeView& tree = *sidebar.tree();
    const QRect headerRect = tree.visualRect(header);
    SidebarDelegate& delegate = *sidebar.delegate();
    const QStringList lines =
        SidebarDelegate::noteLines(note, delegate.reauthFont(), headerRect.width() - 8);
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(note).remove(' '));
    EXPECT_GE(lines.size(), 1);
    EXPECT_GE(headerRect.height(),
              QFontMetrics(delegate.headerFont()).height() +
                  lines.size() * QFontMetrics(delegate.reauthFont()).lineSpacing());
    EXPECT_TRUE(tree.viewport()->rect().contains(headerRect));
    shootWindow(*window, shotName(QStringLiteral("2-main")), shots);

    // Back: Get Mail reads what the server holds, and the note goes.
    proxy.set(LoopbackProxy::Mode::forward);
    type(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil(
        [&] {
            return !model.isWaitingForServer(account.id) &&
                   !model.accountErrors().contains(account.id);
        },
        90000));
    EXPECT_TRUE(waitUntil([&] { return SidebarDelegate::accountNote(header).isEmpty(); }));
    EXPECT_EQ(dialogs.shown.size(), asked) << "only the question of the closed draft";
    EXPECT_EQ(asked, 1) << dialogs.shown.join(QStringLiteral(" | ")).toStdString();
    quit(app);
}

INSTANTIATE_TEST_SUITE_P(RefusedOrSilent, StartWithoutServer,
                         ::testing::Values(LoopbackProxy::Mode::refuse, LoopbackProxy::Mode::hang),
                         [](const auto& info) {
                             return std::string(
                                 info.param == LoopbackProxy::Mode::refuse ? "Refused" : "Silent");
                         });

} // namespace
} // namespace qp::test
