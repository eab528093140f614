#pragma once

// A message list in a main window with the menu bar, over the real AppModel
// whose state the tests set directly (or load from the scripted provider),
// with recording message operations.

#include "RecordingOperations.hpp"
#include "app/menubar/MailCommands.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace qp::test {

class TableFixture : public WidgetFixture {
public:
    void TearDown() override {
        window.reset();
        operations.reset();
        WidgetFixture::TearDown();
    }

    // Starts the model with one account of `kind` whose Inbox is shown (not
    // loaded), and builds the window.
    void startWith(ProviderKind kind = ProviderKind::imap) {
        account = addAccount(kind, "me@example.test");
        start();
        model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
        buildWindow();
    }

    void buildWindow() {
        operations = std::make_unique<RecordingOperations>(*model);
        window = std::make_unique<QMainWindow>();
        toolbar = window->addToolBar(QStringLiteral("Main"));
        // The list inside the area the reader would share with it.
        area = new QWidget(window.get());
        auto* areaLayout = new QVBoxLayout(area);
        view = new MessageTableView(*model, *operations, area);
        areaLayout->addWidget(view);
        view->placeTools(*toolbar);
        window->setCentralWidget(area);
        MailCommands::Hooks hooks;
        hooks.commands = commands;
        hooks.openWindow = [this](const QString& id) {
            opened.push_back(id);
        };
        hooks.toolbar = toolbar;
        hooks.messageArea = area;
        menus = new MailCommands(*model, *operations, hooks, *window->menuBar());
        window->resize(1000, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(waitActive(*window, 5000));
    }

    // Messages m1…mN from a@, b@, … with subjects s1…sN, newest first.
    std::vector<MessageSummary> someMessages(int count) const {
        std::vector<MessageSummary> out;
        for (int i = 0; i < count; ++i) {
            MessageSummary m = ScriptedMailProvider::summary(
                account.id, "m" + std::to_string(i + 1), "s" + std::to_string(i + 1), i * 60);
            m.from = EmailAddress(std::nullopt, std::string(1, char('a' + i)) + "@example.test");
            m.isRead = true;
            out.push_back(m);
        }
        return out;
    }

    MessageTable& table() const { return *view->table(); }
    MessageTableModel& rows() const { return *view->tableModel(); }
    std::vector<std::string> shownIDs() const { return rows().rowIDs(); }
    std::set<std::string> selected() const { return model->selection(); }

    void press(QWidget& target, const QString& text, Qt::Key key = Qt::Key_unknown,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        target.setFocus();
        QTest::keyClick(&target,
                        key == Qt::Key_unknown ? Qt::Key(text.front().toUpper().unicode()) : key,
                        modifiers);
    }

    Account account;
    std::unique_ptr<RecordingOperations> operations;
    std::unique_ptr<QMainWindow> window;
    QToolBar* toolbar = nullptr;
    QWidget* area = nullptr;
    MessageTableView* view = nullptr;
    MailCommands* menus = nullptr;
    std::vector<QString> opened;
};

} // namespace qp::test
