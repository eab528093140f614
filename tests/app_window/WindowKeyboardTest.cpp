// Where the main window's keyboard goes: into the reader when it opens, from
// the sidebar to the list when the user is done there, and into a compose
// window for what is typed while a reply is on its way.
#include "MainWindowFixture.hpp"
#include "app/window/ComposeKeyHold.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "support/EventLoopWait.hpp"

#include <QLineEdit>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

namespace qp::test {
namespace {

class WindowKeyboardTest : public MainWindowFixture {
protected:
    // The main window with stand-ins in its detail column: a line edit for
    // the list (any key that reaches it shows) and a focusable reader.
    MainWindow* openWithStandIns() {
        WindowManager::Scene scene;
        scene.make = [this]() -> QWidget* {
            DetailPane::Factories factories;
            factories.messageTable = [this](QWidget* parent) -> QWidget* {
                list = new QLineEdit(parent);
                list->setObjectName(QStringLiteral("list"));
                return list;
            };
            factories.reader = [](const std::string& id, QWidget* parent) -> QWidget* {
                auto* reader = new QLineEdit(QString::fromStdString(id), parent);
                reader->setObjectName(QStringLiteral("reader"));
                return reader;
            };
            return new MainWindow(*model, *windows, commands, factories);
        };
        windows->registerScene(WindowManager::mainID, scene);
        MainWindow* window = openMain();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        return window;
    }

    // Compose windows with one text editor that has the focus, as a reply's.
    void registerCompose() {
        windows->registerCompose([this](const UUID& id, const ComposeDraft&) -> QWidget* {
            auto* window = new QWidget;
            auto* layout = new QVBoxLayout(window);
            auto* editor = new QTextEdit(window);
            layout->addWidget(editor);
            editor->setFocus();
            editors[id] = editor;
            return window;
        });
    }

    QLineEdit* list = nullptr;
    std::map<UUID, QPointer<QTextEdit>> editors;
};

TEST_F(WindowKeyboardTest, TheReaderTakesTheKeyboardWhenItOpens) {
    addAccount(ProviderKind::imap);
    start();
    MainWindow* window = openWithStandIns();
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    model->setPath({"m1"});
    QWidget* reader = window->content()->detail()->reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(waitUntil([&] { return reader->hasFocus(); }));
}

TEST_F(WindowKeyboardTest, ArrowsWalkTheSidebarReturnTabAndClicksGoToTheList) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    MainWindow* window = openWithStandIns();
    SidebarView& sidebar = *window->content()->sidebar();
    QTreeView& tree = *sidebar.tree();
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::inbox)});
    tree.setFocus();
    ASSERT_TRUE(waitUntil([&] { return tree.hasFocus(); }));
    // Each arrow moves one mailbox and the keyboard stays.
    QTest::keyClick(&tree, Qt::Key_Down);
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{account.id, MailboxRef::system(Mailbox::sent)}));
    EXPECT_TRUE(tree.hasFocus());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab}) {
        tree.setFocus();
        ASSERT_TRUE(waitUntil([&] { return tree.hasFocus(); }));
        QTest::keyClick(&tree, key);
        EXPECT_TRUE(waitUntil([&] { return list->hasFocus(); })) << key;
        EXPECT_EQ(model->sidebarSelection(),
                  (SidebarItem{account.id, MailboxRef::system(Mailbox::sent)}));
    }
    // A click on a mailbox row; a click on the account's header keeps it.
    SidebarModel& rows = *sidebar.rows();
    const QModelIndex section = rows.index(0, 0);
    const QModelIndex trash = rows.index(6, 0, section);
    tree.setFocus();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(trash).center());
    EXPECT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{account.id, MailboxRef::system(Mailbox::trash)}));
    tree.setFocus();
    ASSERT_TRUE(waitUntil([&] { return tree.hasFocus(); }));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(section).center());
    runFor(50);
    EXPECT_TRUE(tree.hasFocus());
    EXPECT_TRUE(list->text().isEmpty());
}

TEST_F(WindowKeyboardTest, KeysTypedWhileAReplyOpensGoToItsWindow) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    registerCompose();
    MainWindow* window = openWithStandIns();
    ComposeKeyHold& hold = *window->content()->composeKeys();
    const MessageSummary message = inbox(account, 1).front();
    scripted(account).setRawMessage(message.id, "From: Ana <ana@example.test>\r\n"
                                                "Subject: Lunch\r\n\r\nSee you.\r\n");
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));

    // The message is still on its way when the user starts typing.
    auto gate = scripted(account).holdNext(Op::rawMessage);
    model->spawnTask([this, message] { return model->reply(false, message); });
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    EXPECT_TRUE(hold.active());
    QTest::keyClicks(list, "Thanks Ana");
    EXPECT_TRUE(list->text().isEmpty()); // nothing reached the main window
    EXPECT_EQ(hold.heldKeys(), 10U);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !editors.empty(); }, 10000));
    QPointer<QTextEdit> editor = editors.begin()->second;
    EXPECT_TRUE(
        waitUntil([&] { return editor && editor->toPlainText() == QStringLiteral("Thanks Ana"); }));
    EXPECT_TRUE(list->text().isEmpty());
    // Once that window has the keyboard, the main window has its keys again.
    ASSERT_TRUE(
        waitUntil([&] { return !hold.active(); }, ComposeKeyHold::handOverMilliseconds * 2));
    QApplication::setActiveWindow(window);
    list->setFocus();
    QTest::keyClicks(list, "q");
    EXPECT_EQ(list->text(), "q");

    // A reply that fails opens nothing: what was typed for it is dropped,
    // never given to the list.
    list->clear();
    const MessageSummary other = inbox(account, 2).back();
    auto failing = scripted(account).holdNext(Op::rawMessage);
    model->spawnTask([this, other] { return model->reply(false, other); });
    ASSERT_TRUE(waitUntil([&] { return failing->reached(); }));
    QTest::keyClicks(list, "excellent");
    EXPECT_TRUE(list->text().isEmpty());
    failing->open(); // the raw message of `other` is not on the server
    ASSERT_TRUE(waitUntil([&] { return !hold.active() && model->runningTasks() == 0; }, 10000));
    EXPECT_EQ(hold.heldKeys(), 0U);
    model->setErrorMessage(std::nullopt);
    list->setFocus();
    QTest::keyClicks(list, "x");
    EXPECT_EQ(list->text(), "x");
    EXPECT_EQ(editors.size(), 1U);

    // A click in the main window while the server is slow gives it its keys
    // back at once, and gives the reply up: it does not open when its
    // message comes.
    list->clear();
    auto slow = scripted(account).holdNext(Op::rawMessage);
    const MessageSummary third = inbox(account, 3).back();
    scripted(account).setRawMessage(third.id, "From: Bo <bo@example.test>\r\n\r\nHi.\r\n");
    model->spawnTask([this, third] { return model->reply(false, third); });
    ASSERT_TRUE(waitUntil([&] { return slow->reached(); }));
    QTest::keyClicks(list, "ab");
    EXPECT_TRUE(list->text().isEmpty());
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_FALSE(hold.active());
    QTest::keyClicks(list, "c");
    EXPECT_EQ(list->text(), "c");
    EXPECT_EQ(model->composesPreparing(), 0);
    slow->open();
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 10000));
    runFor(50);
    EXPECT_EQ(editors.size(), 1U);
    EXPECT_EQ(list->text(), "c");
}

// A draft reopened from Drafts is fetched before its window opens too; what
// is typed meanwhile goes on in it, not to the list, also when an earlier
// compose window closes meanwhile (as one does after its send).
TEST_F(WindowKeyboardTest, KeysTypedWhileADraftReopensGoToItsWindow) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    registerCompose();
    MainWindow* window = openWithStandIns();
    ComposeKeyHold& hold = *window->content()->composeKeys();
    const MessageSummary draft = inbox(account, 1).front();
    scripted(account).setRawMessage(draft.id, "To: Ana <ana@example.test>\r\n"
                                              "Subject: Plans\r\n\r\nDraft text.\r\n");
    model->newMessage({});
    ASSERT_TRUE(waitUntil([&] { return editors.size() == 1U; }));
    QPointer<QWidget> earlier = editors.begin()->second->window();
    ASSERT_TRUE(
        waitUntil([&] { return !hold.active(); }, ComposeKeyHold::handOverMilliseconds * 2));
    QApplication::setActiveWindow(window);
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));

    auto gate = scripted(account).holdNext(Op::rawMessage);
    model->spawnTask([this, draft] { return model->editDraft(draft); });
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }));
    EXPECT_TRUE(hold.active());
    QTest::keyClicks(list, "see you");
    EXPECT_TRUE(list->text().isEmpty());
    delete earlier.data();
    QCoreApplication::processEvents();
    EXPECT_EQ(hold.heldKeys(), 7U);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return editors.size() == 2U; }, 10000));
    QPointer<QTextEdit> editor;
    for (const auto& [id, opened] : editors) {
        if (opened) {
            editor = opened;
        }
    }
    ASSERT_TRUE(editor);
    EXPECT_TRUE(
        waitUntil([&] { return editor && editor->toPlainText() == QStringLiteral("see you"); }));
    EXPECT_TRUE(list->text().isEmpty());
}

} // namespace
} // namespace qp::test
