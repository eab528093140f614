// Ctrl+R while the account's server hangs or refuses, with the real window
// against a real Dovecot behind the switchable proxy, keys sent to whichever
// window has the focus: the keyboard is never held for long, what the user
// gave up never opens later, and a stored message's reply opens at once with
// every key typed for it.
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ComposeKeyHold.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/ScreenshotCheck.hpp"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// What the user does after Ctrl+R; `waitThenEscape`: sees nothing happen for
// a moment (the reply's fetch is queued behind the hung call), then Escape.
enum class Then { escape, waitThenEscape, quit, typing };

struct HeldKeysCase {
    const char* name;
    // The message's raw bytes are in the account's cache.
    bool stored;
    // hang or refuse.
    LoopbackProxy::Mode server;
    Then then;
};

std::ostream& operator<<(std::ostream& out, const HeldKeysCase& c) {
    return out << c.name;
}

// Keys go to the widget that has the focus, through the window's shortcuts
// as a keyboard's do, one right after the other: the event loop does not run
// between them (a user typing on at once, faster than the server or the
// cache answers).
void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
}

void typeText(const char* text) {
    for (const char* c = text; *c; ++c) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, *c);
    }
}

std::string message(int index) {
    return "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\nSubject: Note " +
           std::to_string(index) + "\r\nDate: Mon, 14 Dec 2026 10:0" + std::to_string(index) +
           ":00 +0000\r\nMessage-ID: <h" + std::to_string(index) +
           "@example.test>\r\n\r\nBody of note " + std::to_string(index) + ".\r\n";
}

class HeldKeys : public ::testing::TestWithParam<HeldKeysCase> {};

TEST_P(HeldKeys, CtrlRWhileTheServerHangsOrRefuses) {
    const HeldKeysCase& c = GetParam();
    const bool hangs = c.server == LoopbackProxy::Mode::hang;
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 5; ++i) {
        server.save("INBOX", message(i));
    }
    LoopbackProxy proxy(server.tlsPort());
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    // Single-key shortcuts on: a key replayed into the list would act.
    services.preferences->setValue(QStringLiteral("gmailShortcuts"), true);
    Account account =
        AccountStore::decode(services.preferences->accountsData().toStdString()).front();
    account.server->imapPort = proxy.port();
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode({account})));
    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 5 && !model.isLoading(); }, 30000))
        << server.log();
    ComposeKeyHold& hold = *window->content()->composeKeys();
    auto* list = qobject_cast<MessageTableView*>(window->content()->detail()->messageTable());
    ASSERT_NE(list, nullptr);
    const std::string replied = list->tableModel()->rowIDs()[1];
    const std::string below = list->tableModel()->rowIDs()[2];
    {
        auto lookup = model.provider(account.id);
        const std::shared_ptr<MailProvider> provider = QCoro::waitFor(std::move(lookup));
        ASSERT_NE(provider, nullptr);
        if (c.stored) {
            provider->rawMessage(replied);
        }
        ASSERT_EQ(provider->cachedMessage(replied).has_value(), c.stored);
    }

    proxy.set(c.server);
    if (hangs) {
        // Get Mail: its page holds the account's connection, as in the
        // header's "Waiting for the server…".
        model.spawnTask([&model]() -> QCoro::Task<> { co_await model.refreshAll(); }, false);
        ASSERT_TRUE(waitUntil([&] { return model.isWaitingForServer(account.id); }));
    }
    const auto backToTheList = [&] {
        // Xvfb has no window manager to hand the focus back to the window.
        if (!waitUntil([&] { return window->isActiveWindow(); }, 1000)) {
            window->activateWindow();
        }
        list->table()->setFocus(Qt::TabFocusReason);
        return waitUntil([&] { return window->isActiveWindow() && list->table()->hasFocus(); });
    };
    ASSERT_TRUE(backToTheList());
    model.setSelection({replied});
    const auto listUntouched = [&] {
        EXPECT_EQ(model.messages().size(), 5U) << "a message was archived or deleted";
        EXPECT_TRUE(model.path().empty()) << "a message was opened";
        for (const MessageSummary& shown : model.messages()) {
            EXPECT_FALSE(shown.isStarred) << shown.subject;
        }
    };
    const QString shots = QStringLiteral(QP_SCREENSHOT_DIR);
    const QString name = QString::fromLatin1(c.name);

    type(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(hold.holding()) << "Ctrl+R did not act";
    switch (c.then) {
    case Then::waitThenEscape:
        runFor(500);
        ASSERT_EQ(model.composesPreparing(), 1) << "the reply did not wait for the server";
        [[fallthrough]];
    case Then::escape:
        type(Qt::Key_Escape);
        // Given up at once: the keys act where they are typed.
        EXPECT_FALSE(hold.holding());
        EXPECT_EQ(model.composesPreparing(), 0);
        type(Qt::Key_Down);
        EXPECT_EQ(model.selection(), (std::set<std::string>{below}));
        shootWindow(*window, QStringLiteral("held-keys-") + name, shots);
        // The server comes back; the message comes, the reply does not.
        proxy.set(LoopbackProxy::Mode::forward);
        EXPECT_TRUE(waitUntil(
            [&] {
                return model.runningTasks() == 0 && !model.isLoading() &&
                       !model.isWaitingForServer(account.id);
            },
            60000));
        EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
        runFor(300);
        EXPECT_EQ(app.windows().composeWindowCount(), 0);
        EXPECT_EQ(shownComposeWindow(), nullptr);
        listUntouched();
        break;
    case Then::quit: {
        QPointer<QWidget> mainAlive(window);
        type(Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return mainAlive.isNull() || !mainAlive->isVisible(); }, 5000))
            << "Ctrl+Q was held";
        // The test's process goes on (no event loop of the application's own
        // ends): the server comes back, and the reply given up stays away.
        proxy.set(LoopbackProxy::Mode::forward);
        EXPECT_TRUE(
            waitUntil([&] { return model.runningTasks() == 0 && !model.isLoading(); }, 60000));
        runFor(300);
        EXPECT_EQ(shownComposeWindow(), nullptr);
        EXPECT_EQ(app.windows().composeWindowCount(), 0);
        break;
    }
    case Then::typing:
        typeText("see you");
        if (c.stored) {
            // From the cache, whatever the queue holds: the window comes
            // while the keys are still held for it, and takes them all.
            ASSERT_TRUE(waitUntil([&] { return app.windows().composeWindowCount() == 1; }));
            QWidget* compose = shownComposeWindow();
            ASSERT_NE(compose, nullptr);
            auto* editor = compose->findChild<ComposeTextEdit*>();
            ASSERT_NE(editor, nullptr);
            EXPECT_TRUE(waitUntil([&] { return editor->toPlainText().startsWith("see you"); }))
                << editor->toPlainText().left(80).toStdString();
            shootWindow(*compose, QStringLiteral("held-keys-") + name, shots);
            listUntouched();
            proxy.set(LoopbackProxy::Mode::forward);
            EXPECT_TRUE(
                waitUntil([&] { return model.runningTasks() == 0 && !model.isLoading(); }, 60000));
            EXPECT_EQ(app.windows().composeWindowCount(), 1);
            break;
        }
        if (hangs) {
            EXPECT_EQ(hold.heldKeys(), 7U);
        }
        // The window does not come: what was held is dropped, not given to
        // the list, and the list has its keys again.
        ASSERT_TRUE(waitUntil([&] { return !hold.holding(); }, ComposeKeyHold::holdLimit * 3));
        EXPECT_EQ(hold.heldKeys(), 0U);
        listUntouched();
        EXPECT_EQ(model.selection(), (std::set<std::string>{replied}));
        if (!hangs) {
            // The refused fetch is the user's own: it is told (unless a
            // space typed on took the alert away).
            if (waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }, 2000)) {
                shootWindow(*window, QStringLiteral("held-keys-") + name, shots);
                type(Qt::Key_Return);
                ASSERT_TRUE(
                    waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
            }
            ASSERT_TRUE(backToTheList());
        } else {
            shootWindow(*window, QStringLiteral("held-keys-") + name, shots);
        }
        type(Qt::Key_Down);
        EXPECT_EQ(model.selection(), (std::set<std::string>{below}));
        // Moving on gave the reply up: the server coming back opens nothing.
        proxy.set(LoopbackProxy::Mode::forward);
        EXPECT_TRUE(waitUntil(
            [&] {
                return model.runningTasks() == 0 && !model.isLoading() &&
                       !model.isWaitingForServer(account.id);
            },
            60000));
        runFor(300);
        EXPECT_EQ(app.windows().composeWindowCount(), 0);
        listUntouched();
        break;
    }
}

constexpr auto hang = LoopbackProxy::Mode::hang;
constexpr auto refuse = LoopbackProxy::Mode::refuse;

INSTANTIATE_TEST_SUITE_P(
    Table, HeldKeys,
    ::testing::Values(HeldKeysCase{"uncached_hang_escape", false, hang, Then::escape},
                      HeldKeysCase{"uncached_hang_wait_escape", false, hang, Then::waitThenEscape},
                      HeldKeysCase{"uncached_hang_quit", false, hang, Then::quit},
                      HeldKeysCase{"uncached_hang_typing", false, hang, Then::typing},
                      HeldKeysCase{"uncached_refuse_escape", false, refuse, Then::escape},
                      HeldKeysCase{"uncached_refuse_quit", false, refuse, Then::quit},
                      HeldKeysCase{"uncached_refuse_typing", false, refuse, Then::typing},
                      HeldKeysCase{"cached_hang_escape", true, hang, Then::escape},
                      HeldKeysCase{"cached_hang_quit", true, hang, Then::quit},
                      HeldKeysCase{"cached_hang_typing", true, hang, Then::typing},
                      HeldKeysCase{"cached_refuse_escape", true, refuse, Then::escape},
                      HeldKeysCase{"cached_refuse_quit", true, refuse, Then::quit},
                      HeldKeysCase{"cached_refuse_typing", true, refuse, Then::typing}),
    [](const ::testing::TestParamInfo<HeldKeysCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace qp::test
