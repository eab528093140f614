/*
 * Opens the real main window over a recording operations object and a scripted provider, then
 * photographs the message list in filled and empty states. openMain registers a scene whose
 * factory builds MainWindow from the message-table factory and a stub reader and installs the mail
 * commands; it then opens the window and waits for it to be exposed. view() reaches the table
 * through the open main window, so it only works after openMain has succeeded. Both tests add an
 * account and call start() before openMain.
 */
#include "app/menubar/MainWindowParts.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/MainWindow.hpp"
#include "message_table/RecordingOperations.hpp"
#include "support/ScreenshotCheck.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QLineEdit>
#include <QToolBar>

namespace qp::test {
namespace {

class MessageListSmokeTest : public WidgetFixture {
protected:
    // The main window's table and commands were built with the operations, so the windows are
    // destroyed before the operations.
    void TearDown() override {
        windows.reset();
        operations.reset();
        WidgetFixture::TearDown();
    }

    MainWindow* openMain() {
        operations = std::make_unique<RecordingOperations>(*model);
        WindowManager::Scene scene;
        // The window manager calls this factory when the scene is opened; because it captures
        // this, it uses whatever operations object exists at that moment.
        scene.make = [this]() -> QWidget* {
            auto* window = new MainWindow(
                *model, *windows, commands,
                DetailPane::Factories{messageTableFactory(*model, *operations), stubReader});
            installMailCommands(*window, *model, *operations, commands, windows->opener());
            return window;
        };
        scene.title = MainWindow::title;
        scene.minimumSize = MainWindow::minimumWindowSize;
        scene.initialSize = MainWindow::initialWindowSize;
        windows->registerScene(WindowManager::mainID, scene);
        // A failed cast or exposure is only an EXPECT here, so the pointer is still returned and
        // each test ASSERTs it is non-null itself; exposure is waited for up to 5000 ms.
        auto* window = qobject_cast<MainWindow*>(windows->open(WindowManager::mainID));
        EXPECT_TRUE(window && waitExposed(*window, 5000));
        return window;
    }

    void shoot(QWidget& window, const QString& name) {
        shootWindow(window, name, QStringLiteral(QP_SCREENSHOT_DIR));
    }

    MessageTableView* view() const {
        return qobject_cast<MessageTableView*>(
            qobject_cast<MainWindow*>(windows->window(WindowManager::mainID))
                ->content()
                ->detail()
                ->messageTable());
    }

    std::unique_ptr<RecordingOperations> operations;
};

// Twelve summaries cycle six senders and six subjects, one of them empty. Dates step back 16200 s
// per row, so m0 is newest. Example, i = 3: Edsger Dijkstra, "Go To statement considered harmful",
// unread (3 % 3 == 0), not starred, no attachment, size 1200 + 3·98765 = 297495. Rows 0, 3, 6 and
// 9 are unread, rows 1, 5 and 9 are starred, and rows 4 and 9 have attachments.
std::vector<MessageSummary> inboxPage(const UUID& account) {
    const char* senders[] = {"Ada Lovelace",    "Grace Hopper",   "Alan Turing",
                             "Edsger Dijkstra", "Barbara Liskov", "Donald Knuth"};
    const char* subjects[] = {"Notes on the analytical engine",
                              "Re: Compiler & linker plans",
                              "",
                              "Go To statement considered harmful",
                              "Quarterly numbers (résumé attached)",
                              "TeX release 3.14159265"};
    std::vector<MessageSummary> out;
    for (int i = 0; i < 12; ++i) {
        MessageSummary m = ScriptedMailProvider::summary(account, "m" + std::to_string(i),
                                                         subjects[i % 6], i * 5400.0);
        m.date = Date::now().addingSeconds(-i * 5400.0 * 3);
        m.from = EmailAddress(senders[i % 6], "someone@example.test");
        m.snippet = "A short preview of what the message says, cut off where the cell ends.";
        m.isRead = i % 3 != 0;
        m.isStarred = i % 4 == 1;
        m.hasAttachments = i % 5 == 4;
        m.size = 1200 + i * 98765;
        out.push_back(m);
    }
    return out;
}

TEST_F(MessageListSmokeTest, PopulatedList) {
    const Account google = addAccount(ProviderKind::google, "ada@example.test");
    start();
    scripted(google).setMessages(MailboxRef::system(Mailbox::inbox), inboxPage(google.id));
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(idle());
    // Messages arrive asynchronously after the window opens, so the test waits up to 5 s for all
    // twelve before selecting m1, the second row.
    ASSERT_TRUE(waitUntil([&] { return model->messages().size() == 12; }, 5000));
    model->setSelection({"m1"});
    // The main toolbar stands before the list's search field.
    QToolBar* bar = window->content()->detail()->toolbar();
    const QList<QAction*> tools = bar->actions();
    const auto archive =
        std::find_if(tools.begin(), tools.end(), [](QAction* a) { return a->text() == "Archive"; });
    ASSERT_NE(archive, tools.end());
    EXPECT_TRUE(bar->widgetForAction(*archive)->isVisible());
    // mapTo turns the search field's origin into toolbar coordinates, so both x values are
    // measured from the same edge.
    EXPECT_LT(bar->widgetForAction(*archive)->x(), view()->searchField()->mapTo(bar, QPoint()).x());
    // The same window is shot at text sizes 13 and 20, giving "message-list-13" and
    // "message-list-20".
    for (double size : {13.0, 20.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        shoot(*window, QStringLiteral("message-list-%1").arg(size));
    }
}

// The IMAP account has no scripted messages, so the first shot shows the empty list. Each later
// step builds on the one before: the search text stays set when the re-authentication prompt is
// added.
TEST_F(MessageListSmokeTest, EmptyStates) {
    const Account imap = addAccount(ProviderKind::imap, "grace@example.test");
    start();
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(idle());
    shoot(*window, QStringLiteral("message-list-empty"));
    model->setSearchText("quarterly numbers");
    shoot(*window, QStringLiteral("message-list-no-results"));
    model->insertNeedsReauth(imap.id);
    shoot(*window, QStringLiteral("message-list-sign-in"));
}

} // namespace
} // namespace qp::test
