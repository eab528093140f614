// The list's keys and menus through the application's own operations into
// the real model and on to the (scripted) mail service.
#include "app/table/AppModelOperations.hpp"
#include "app/table/MessageActions.hpp"
#include "app/table/MessageMenu.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "support/WidgetFixture.hpp"

#include <QMenu>

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// Unlike the recording fixture, this one uses the application's real operations over the real
// model, so keys and menus reach the scripted provider.
class ModelRoadTest : public WidgetFixture {
protected:
    // The view was built over the model and the operations, so it is destroyed first, then the
    // operations, before the base fixture tears down the rest.
    void TearDown() override {
        view.reset();
        operations.reset();
        WidgetFixture::TearDown();
    }

    // An account with `count` inbox messages, loaded and shown.
    void startWith(ProviderKind kind, int count) {
        // The scripted inbox is filled only after start(), and the model then loads it below.
        account = addAccount(kind, "me@example.test");
        start();
        scripted(account).setMessages(inboxRef(), inbox(account, count));
        operations = std::make_unique<AppModelOperations>(*model);
        // Collects the ids of windows the model asks to open, which later tests compare against.
        QObject::connect(model.get(), &AppModel::openWindowRequested,
                         [this](const QString& id) { opened.push_back(id); });
        view = std::make_unique<MessageTableView>(*model, *operations);
        view->show();
        // The model starts on the first account's inbox without loading it.
        ASSERT_EQ(model->sidebarSelection(), (SidebarItem{account.id, inboxRef()}));
        // Loads the first page and waits, so each test starts with `count` rows shown.
        model->spawnTask([this]() -> QCoro::Task<> {
            auto pending = model->loadPage(0, true);
            co_await pending;
        });
        ASSERT_TRUE(idle());
        // Fatal assertions here return only from the helper, which is why tests wrap its call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(model->messages().size(), std::size_t(count));
    }

    MessageTable& table() { return *view->table(); }

    Account account;
    std::unique_ptr<AppModelOperations> operations;
    std::unique_ptr<MessageTableView> view;
    std::vector<QString> opened;
};

// Each single key reaches the provider once, with the first message's id: U marks read, s stars, e
// archives and # trashes.
TEST_F(ModelRoadTest, SingleKeysReachTheServer) {
    ASSERT_NO_FATAL_FAILURE(startWith(ProviderKind::imap, 4));
    auto& provider = scripted(account);
    struct Case {
        char key;
        Op op;
    };
    for (const Case& c : {Case{'U', Op::setRead}, Case{'s', Op::setStarred}, Case{'e', Op::archive},
                          Case{'#', Op::trash}}) {
        ASSERT_TRUE(idle());
        model->setSelection({model->messages().front().id});
        // The id is taken before the key because e and # remove the row and change which message
        // comes first.
        const std::string id = model->messages().front().id;
        QTest::keyClick(&table(), c.key);
        ASSERT_TRUE(idle());
        ASSERT_EQ(provider.callCount(c.op), 1u) << c.key;
        EXPECT_EQ(provider.lastCall(c.op)->ids, (Ids{id})) << c.key;
    }
    // U marked the unread message read; e and # took their rows away.
    EXPECT_TRUE(provider.lastCall(Op::setRead)->flag);
}

// The context menu opens over the first row's cell in column 4. Moving to the only stored folder
// removes the row before the provider answers. A separate menu bar over the same model and
// operations then trashes the new first message.
TEST_F(ModelRoadTest, ContextMenuMovesToAFolderAndTheMenuBarDeletes) {
    ASSERT_NO_FATAL_FAILURE(startWith(ProviderKind::imap, 3));
    auto& provider = scripted(account);
    model->storeLabels(account.id, {MailLabel{"Work", "Work"}});
    const std::string first = model->messages().front().id;
    const int row = view->tableModel()->rowOf(first);
    const QRect cell = table().visualRect(view->tableModel()->index(row, 4));
    std::unique_ptr<QMenu> menu(table().contextMenuAt(cell.center()));
    ASSERT_TRUE(menu);
    auto* actions = menu->findChild<MessageActions*>();
    ASSERT_TRUE(actions);
    actions->fillMoveToMenu();
    actions->moveToMenu()->actions().back()->trigger(); // Work
    // The row goes at once (the scripted server keeps it, so a reload brings
    // it back).
    EXPECT_EQ(view->tableModel()->rowOf(first), -1);
    ASSERT_TRUE(idle());
    ASSERT_EQ(provider.callCount(Op::moveToLabel), 1u);
    EXPECT_EQ(provider.lastCall(Op::moveToLabel)->ids, (Ids{first}));

    MessageMenu bar(*model, *operations);
    const std::string next = model->messages().front().id;
    model->setSelection({next});
    ASSERT_TRUE(bar.actions().deleteAction->isEnabled());
    bar.actions().deleteAction->trigger();
    ASSERT_TRUE(idle());
    ASSERT_EQ(provider.callCount(Op::trash), 1u);
    EXPECT_EQ(provider.lastCall(Op::trash)->ids, (Ids{next}));
}

// Applying a label to both messages updates the model at once, and the provider then gets one call
// for both ids. signInAgain on an IMAP account sets the setup account and asks for the imap-setup
// window.
TEST_F(ModelRoadTest, LabelToggleAndSignInAgain) {
    ASSERT_NO_FATAL_FAILURE(startWith(ProviderKind::google, 2));
    auto& provider = scripted(account);
    const MailLabel travel{"L1", "Travel"};
    model->storeLabels(account.id, {travel});
    model->setSelection({model->messages()[0].id, model->messages()[1].id});
    MessageMenu bar(*model, *operations);
    bar.actions().fillLabelAsMenu();
    bar.actions().labelAsMenu()->actions().front()->trigger();
    for (const auto& m : model->messages()) { // at once
        EXPECT_EQ(m.labelIDs, (Ids{"L1"}));
    }
    ASSERT_TRUE(idle());
    ASSERT_EQ(provider.callCount(Op::setLabel), 1u);
    EXPECT_TRUE(provider.lastCall(Op::setLabel)->flag);
    EXPECT_EQ(provider.lastCall(Op::setLabel)->ids.size(), 2u);

    Account imap = addAccount(ProviderKind::imap);
    model->setAccounts(accounts);
    operations->signInAgain(imap);
    EXPECT_EQ(model->imapSetupAccountID(), imap.id);
    EXPECT_EQ(opened, (std::vector<QString>{"imap-setup"}));
}

} // namespace
} // namespace qp::test
