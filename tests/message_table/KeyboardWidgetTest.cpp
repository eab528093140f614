// The list under the keyboard: where the arrow keys go on after reading,
// type-select beside the single-key shortcuts, Find and Escape, which
// widget keeps the keyboard, and an Edit menu that acts only where it can.
#include "TableFixture.hpp"
#include "app/shell/EditCommands.hpp"
#include "support/EventLoopWait.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

class KeyboardTest : public TableFixture {
protected:
    void focusTable() {
        table().setFocus();
        ASSERT_TRUE(waitUntil([&] { return table().hasFocus(); }));
    }
    void key(QWidget& target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&target, key, modifiers);
    }
    int currentRow() const { return table().currentIndex().row(); }
};

// Warnings Qt logs while a test runs (an edit slot invoked on a widget
// without it, say).
class WarningLog {
public:
    WarningLog() { previous_ = qInstallMessageHandler(&WarningLog::record); }
    ~WarningLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList kept;
        return kept;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg || type == QtCriticalMsg) {
            lines() << text;
        }
    }
    QtMessageHandler previous_;
};

TEST_F(KeyboardTest, AfterReadingTheArrowKeysGoOnFromTheMessageRead) {
    startWith();
    auto messages = someMessages(12);
    model->setMessages(messages);
    focusTable();
    // Row 8 reached by the keyboard and opened.
    model->setSelection({"m1"});
    for (int i = 0; i < 7; ++i) {
        key(table(), Qt::Key_Down);
    }
    ASSERT_EQ(selected(), (std::set<std::string>{"m8"}));
    model->setPath({"m8"});
    // Opening marks it read: the rows are made anew while the reader shows.
    messages[7].isRead = false;
    model->setMessages(messages);
    model->setPath({});
    ASSERT_TRUE(waitUntil([&] { return table().hasFocus(); }));
    EXPECT_EQ(currentRow(), 7);
    key(table(), Qt::Key_Down);
    EXPECT_EQ(selected(), (std::set<std::string>{"m9"}));
    // The same when the selection is set from outside (j, the reader's
    // message) over freshly made rows.
    model->setMessages(messages);
    model->setSelection({"m3"});
    key(table(), Qt::Key_Up);
    EXPECT_EQ(selected(), (std::set<std::string>{"m2"}));
}

TEST_F(KeyboardTest, TypeSelectOnlyWhileTheSingleKeyShortcutsAreOff) {
    startWith();
    auto messages = someMessages(3);
    messages[0].subject = "alpha";
    messages[1].subject = "team lunch menu";
    messages[2].subject = "zulu";
    model->setMessages(messages);
    focusTable();
    const int subject = static_cast<int>(MessageColumn::subject);
    const auto typeInList = [&](const QString& word) {
        model->setSelection({"m1"});
        table().setCurrentIndex(rows().index(rows().rowOf("m1"), subject));
        QTest::keyClicks(&table(), word);
        return selected();
    };
    // On: "t" is no shortcut and does nothing; nothing was archived or
    // starred.
    preferences->setValue("gmailShortcuts", true);
    EXPECT_EQ(typeInList("t"), (std::set<std::string>{"m1"}));
    EXPECT_EQ(typeInList("zulu"), (std::set<std::string>{"m1"}));
    EXPECT_TRUE(operations->calls.empty()) << operations->ops().size();
    // Off: type-select finds the row.
    preferences->setValue("gmailShortcuts", false);
    EXPECT_EQ(typeInList("t"), (std::set<std::string>{"m2"}));
    EXPECT_TRUE(operations->calls.empty());
}

TEST_F(KeyboardTest, FindGoesToTheSearchFieldAndEscapeComesBack) {
    startWith();
    model->setMessages(someMessages(3));
    preferences->setValue("gmailShortcuts", true);
    QLineEdit& search = *view->searchField();
    search.setText("old query");
    focusTable();
    key(table(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return search.hasFocus(); }));
    EXPECT_EQ(search.selectedText(), "old query");
    // The word goes into the field, not to the shortcuts ("c" would compose).
    QTest::keyClicks(&search, "lunch");
    EXPECT_EQ(search.text(), "lunch");
    EXPECT_EQ(model->searchText(), "lunch");
    EXPECT_TRUE(operations->calls.empty());
    // Escape: the search is cleared and the list has the keyboard again.
    key(search, Qt::Key_Escape);
    EXPECT_TRUE(search.text().isEmpty());
    EXPECT_TRUE(model->searchText().empty());
    EXPECT_TRUE(waitUntil([&] { return table().hasFocus(); }));
    // While the reader shows, Find has no field to go to.
    model->setPath({"m1"});
    EXPECT_FALSE(view->findAction()->isEnabled());
    model->setPath({});
    EXPECT_TRUE(view->findAction()->isEnabled());
    ASSERT_TRUE(idle());
}

TEST_F(KeyboardTest, AListTheUserWalksKeepsTheKeyboardWhenTheMailboxChanges) {
    startWith();
    // Another list in the window, as the sidebar is.
    auto* walked = new QTreeWidget(area);
    area->layout()->addWidget(walked);
    walked->setFocus();
    ASSERT_TRUE(waitUntil([&] { return walked->hasFocus(); }));
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::sent)});
    EXPECT_TRUE(walked->hasFocus());
    // From anywhere else the list takes it, as before.
    window->menuBar()->setFocus();
    model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
    EXPECT_TRUE(table().hasFocus());
    ASSERT_TRUE(idle());
}

TEST_F(KeyboardTest, EditCommandsAreEnabledOnlyWhereTheyCanAct) {
    startWith();
    model->setMessages(someMessages(3));
    const WarningLog warnings;
    WarningLog::lines().clear();
    const auto enabled = [&] {
        std::vector<bool> out;
        for (QAction* action : {menus->undo, menus->redo, menus->cut, menus->copy, menus->paste,
                                menus->deleteItem, menus->selectAll}) {
            out.push_back(action->isEnabled());
        }
        return out;
    };
    QGuiApplication::clipboard()->setText("pasted");

    // The list: Select All, and Delete over a selection; nothing to undo.
    focusTable();
    model->setSelection({"m2"});
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false, true, true}));
    key(table(), Qt::Key_Z, Qt::ControlModifier);
    menus->undo->trigger();
    menus->paste->trigger();
    EXPECT_TRUE(operations->calls.empty());
    model->setSelection({});
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false, false, true}));
    menus->deleteItem->trigger();
    EXPECT_TRUE(operations->calls.empty());

    // The search field: what its text allows, as it changes.
    QLineEdit& search = *view->searchField();
    search.setFocus();
    ASSERT_TRUE(waitUntil([&] { return search.hasFocus(); }));
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, true, false, false}));
    QTest::keyClicks(&search, "lunch");
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, true, false, true}));
    search.selectAll();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, true, true, true, true}));
    key(search, Qt::Key_Z, Qt::ControlModifier); // the field's own undo
    EXPECT_NE(search.text(), "lunch");
    EXPECT_TRUE(menus->redo->isEnabled());
    menus->redo->trigger();
    EXPECT_EQ(search.text(), "lunch");

    // A read-only text (the reader's plain view): copy and select only.
    auto* plain = new QPlainTextEdit(QStringLiteral("read me"), area);
    plain->setReadOnly(true);
    area->layout()->addWidget(plain);
    plain->setFocus();
    ASSERT_TRUE(waitUntil([&] { return plain->hasFocus(); }));
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false, false, true}));
    menus->selectAll->trigger();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, true, false, false, true}));
    menus->paste->trigger(); // disabled: nothing happens
    EXPECT_EQ(plain->toPlainText(), "read me");
    EXPECT_TRUE(operations->calls.empty());
    EXPECT_TRUE(WarningLog::lines().filter("No such method").isEmpty())
        << WarningLog::lines().join('\n').toStdString();
}

TEST(EditCommandRules, TextWidgetsAnswerFromTheirState) {
    QLineEdit line;
    EXPECT_FALSE(canPerformEdit(&line, EditCommand::selectAll));
    line.setText("secret");
    line.selectAll();
    EXPECT_TRUE(canPerformEdit(&line, EditCommand::copy));
    line.setEchoMode(QLineEdit::Password);
    EXPECT_FALSE(canPerformEdit(&line, EditCommand::copy));
    EXPECT_FALSE(canPerformEdit(&line, EditCommand::cut));
    line.setEchoMode(QLineEdit::Normal);
    line.setReadOnly(true);
    EXPECT_FALSE(canPerformEdit(&line, EditCommand::cut));
    EXPECT_FALSE(performEdit(&line, EditCommand::remove));
    EXPECT_EQ(line.text(), "secret");
    line.setReadOnly(false);
    line.setEnabled(false);
    EXPECT_FALSE(canPerformEdit(&line, EditCommand::copy));
    QWidget plain;
    for (auto command : {EditCommand::undo, EditCommand::copy, EditCommand::selectAll}) {
        EXPECT_FALSE(canPerformEdit(&plain, command));
        EXPECT_FALSE(performEdit(&plain, command));
    }
    EXPECT_FALSE(canPerformEdit(nullptr, EditCommand::copy));
}

} // namespace
} // namespace qp::test
