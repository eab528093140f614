/*
 * Tests the reader's mail toolbar in two layers: a table of inputs fed to ToolbarState::of, with
 * the expected flags, junk tooltip and star symbol checked row by row, and a real MailToolbar
 * built on a started ModelFixture model. The fixture gives the toolbar operations that only append
 * to a log and read a selection vector the test rewrites. Each test can then change the model
 * (selection, sidebar, loading, accounts), read the actions' enabled state, tooltips and icons,
 * trigger actions and compare the log.
 */
#include "app/reader/MailToolbar.hpp"

#include "app/shell/Icons.hpp"
#include "app_model/ModelFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <QAction>
#include <QImage>
#include <QToolBar>
#include <QToolButton>
#include <utility>
#include <vector>

namespace qp::test {
namespace {

// Each summary gets a fresh random account id, so only the id and the star flag matter to the
// cases that use it.
MessageSummary message(const std::string& id, bool starred) {
    MessageSummary m = ScriptedMailProvider::summary(UUID::random(), id);
    m.isStarred = starred;
    return m;
}

// The rows expect Get Mail off while loading or with no accounts, selection actions on exactly
// when something is selected, and "Report Spam" for google but "Mark as Junk" for imap, microsoft
// or no provider. They expect "star.fill" only when every selected message is starred; the mixed
// pair gives "star".
TEST(ToolbarState, Table) {
    const UUID account = UUID::random();
    const SidebarItem inbox{account, MailboxRef::system(Mailbox::inbox)};
    const SidebarItem spam{account, MailboxRef::system(Mailbox::spam)};
    // A label that only shares the spam mailbox's name: its row expects Junk still enabled, so the
    // spam case depends on the system mailbox and not on the display name.
    const SidebarItem folder{account, MailboxRef::label(MailLabel("Spam", "Spam"))};
    const std::vector<MessageSummary> none;
    const std::vector<MessageSummary> starred = {message("a", true), message("b", true)};
    const std::vector<MessageSummary> mixed = {message("a", true), message("b", false)};

    struct Case {
        const char* name;
        bool loading;
        bool accounts;
        std::vector<MessageSummary> selected;
        std::optional<SidebarItem> sidebar;
        std::optional<ProviderKind> provider;
        bool getMail, selection, junk;
        const char* junkHelp;
        const char* star;
    };
    const Case cases[] = {
        {"no selection", false, true, none, inbox, ProviderKind::imap, true, false, false,
         "Mark as Junk", "star"},
        {"loading", true, true, mixed, inbox, ProviderKind::imap, false, true, true, "Mark as Junk",
         "star"},
        {"no accounts", false, false, none, std::nullopt, std::nullopt, false, false, false,
         "Mark as Junk", "star"},
        {"spam shown", false, true, mixed, spam, ProviderKind::google, true, true, false,
         "Report Spam", "star"},
        {"a folder named Spam", false, true, mixed, folder, ProviderKind::imap, true, true, true,
         "Mark as Junk", "star"},
        {"google", false, true, starred, inbox, ProviderKind::google, true, true, true,
         "Report Spam", "star.fill"},
        {"microsoft", false, true, starred, inbox, ProviderKind::microsoft, true, true, true,
         "Mark as Junk", "star.fill"},
    };
    // Each expectation streams the row's name, so a failure names its row rather than just the
    // loop.
    for (const Case& c : cases) {
        const ToolbarState state =
            ToolbarState::of(c.loading, c.accounts, c.selected, c.sidebar, c.provider);
        EXPECT_EQ(state.getMailEnabled, c.getMail) << c.name;
        EXPECT_EQ(state.selectionActionsEnabled, c.selection) << c.name;
        EXPECT_EQ(state.junkEnabled, c.junk) << c.name;
        EXPECT_EQ(state.junkHelp, QString::fromLatin1(c.junkHelp)) << c.name;
        EXPECT_EQ(state.starSymbol, QString::fromLatin1(c.star)) << c.name;
    }
}

// The fixture supplies toolbar callbacks that record what they were asked, in press order, as
// short strings in log.
class MailToolbarTest : public ModelFixture {
public:
    MailToolbar::Operations operations() {
        MailToolbar::Operations ops;
        // The lambda returns the member at call time, so the selection an action sees is whatever
        // the test last assigned before pressing.
        ops.selectedMessages = [this] {
            return selected;
        };
        ops.newMessage = [this](const std::string& to) {
            log.push_back("new:" + to);
        };
        ops.remove = [this](const std::vector<MessageSummary>& messages,
                            MailToolbar::Removal kind) {
            // The Removal kind is logged as its integer; the expected log has 0 for Archive and 1
            // for Trash, in that trigger order.
            log.push_back("remove" + std::to_string(static_cast<int>(kind)) + ":" +
                          std::to_string(messages.size()));
        };
        // Reply and forward return coroutine tasks, so their log entries may land after trigger()
        // returns; the press-time test waits on the log size.
        ops.reply = [this](bool all, AppModel::ComposeWanted) -> QCoro::Task<> {
            log.push_back(all ? "replyAll" : "reply");
            co_return;
        };
        ops.forward = [this](AppModel::ComposeWanted) -> QCoro::Task<> {
            log.push_back("forward");
            co_return;
        };
        ops.toggleStar = [this](const std::vector<MessageSummary>& messages) {
            log.push_back("star:" + std::to_string(messages.size()));
        };
        return ops;
    }

    std::vector<MessageSummary> selected;
    std::vector<std::string> log;
};

TEST_F(MailToolbarTest, FollowsTheModelAndActsOnTheSelectionAtPressTime) {
    const Account google = addAccount(ProviderKind::google);
    start();
    ASSERT_TRUE(idle());
    MailToolbar toolbar(*model, operations());
    QToolBar bar;
    toolbar.addTo(bar);
    // The bar is expected to hold 12 actions after addTo; the icon test counts 9 non-null entries
    // from entries().
    ASSERT_EQ(bar.actions().size(), 12);
    EXPECT_EQ(toolbar.getMail()->toolTip(), QStringLiteral("Get New Mail (Ctrl+Shift+N)"));
    EXPECT_EQ(MailToolbar::symbol(toolbar.star()), QStringLiteral("star"));

    // Nothing selected: only Get Mail and New Message.
    EXPECT_TRUE(toolbar.getMail()->isEnabled());
    EXPECT_TRUE(toolbar.newMessage()->isEnabled());
    for (QAction* action : {toolbar.archive(), toolbar.trash(), toolbar.junk(), toolbar.reply(),
                            toolbar.replyAll(), toolbar.forward(), toolbar.star()}) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    // The tooltip follows the google account's provider even before any selection exists.
    EXPECT_EQ(toolbar.junk()->toolTip(), QStringLiteral("Report Spam"));

    // A selection the model announces.
    selected = {message("m1", true)};
    // setSelection makes the model announce a change the toolbar reacts to, while selected is what
    // the callbacks read; both are set so the starred m1 drives the filled star.
    model->setSelection({"m1"});
    EXPECT_TRUE(toolbar.reply()->isEnabled());
    EXPECT_EQ(MailToolbar::symbol(toolbar.star()), QStringLiteral("star.fill"));

    // The Spam mailbox: Junk off, Archive and Delete on.
    model->setSidebarSelection(SidebarItem{google.id, MailboxRef::system(Mailbox::spam)});
    EXPECT_FALSE(toolbar.junk()->isEnabled());
    EXPECT_TRUE(toolbar.archive()->isEnabled());
    EXPECT_TRUE(toolbar.trash()->isEnabled());

    // Loading turns Get Mail off.
    model->setIsLoading(true);
    EXPECT_FALSE(toolbar.getMail()->isEnabled());
    model->setIsLoading(false);

    // Actions read the selection when pressed.
    selected = {message("m1", false), message("m2", false)};
    toolbar.archive()->trigger();
    toolbar.trash()->trigger();
    toolbar.star()->trigger();
    // New Message passes an empty recipient, logged as "new:".
    toolbar.newMessage()->trigger();
    toolbar.reply()->trigger();
    toolbar.replyAll()->trigger();
    toolbar.forward()->trigger();
    // Seven entries, one per trigger, in press order.
    ASSERT_TRUE(waitUntil([&] { return log.size() == 7; }, 5000));
    EXPECT_EQ(log, (std::vector<std::string>{"remove0:2", "remove1:2", "star:2", "new:", "reply",
                                             "replyAll", "forward"}));
}

TEST_F(MailToolbarTest, EntriesShowTheirTitlesUnderDistinctThemeIcons) {
    addAccount(ProviderKind::imap);
    start();
    ASSERT_TRUE(idle());
    MailToolbar toolbar(*model, operations());
    QToolBar bar;
    // The bar asks for icon-only buttons, yet each entry's button is expected to show text under
    // its icon.
    bar.setToolButtonStyle(Qt::ToolButtonIconOnly); // as the window's other items
    toolbar.addTo(bar);
    std::vector<std::pair<QString, QImage>> seen;
    for (QAction* action : toolbar.entries()) {
        // Null entries in entries() are skipped; they are neither compared nor counted.
        if (!action) {
            continue;
        }
        const QString title = action->text();
        auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(action));
        ASSERT_NE(button, nullptr) << title.toStdString();
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << title.toStdString();
        // The theme's icon for the entry's symbol, not a style's stand-in.
        EXPECT_TRUE(themeIconNames(MailToolbar::symbol(action).toStdString())
                        .contains(action->icon().name()))
            << title.toStdString();
        // Each icon rendered at 22 pixels must differ from every earlier entry's image, making all
        // icons pairwise distinct.
        const QImage image = action->icon().pixmap(22, 22).toImage();
        for (const auto& [other, otherImage] : seen) {
            EXPECT_NE(image, otherImage)
                << title.toStdString() << " looks like " << other.toStdString();
        }
        seen.emplace_back(title, image);
    }
    EXPECT_EQ(seen.size(), 9U);
    // Starring shows the filled star, unlike the empty one.
    const QImage empty = toolbar.star()->icon().pixmap(22, 22).toImage();
    selected = {message("m1", true)};
    model->setSelection({"m1"});
    EXPECT_NE(toolbar.star()->icon().pixmap(22, 22).toImage(), empty);
}

TEST_F(MailToolbarTest, GetMailChecksEveryAccountAndJunkHelpFollowsTheAccount) {
    const Account imap = addAccount(ProviderKind::imap);
    start();
    ASSERT_TRUE(idle());
    MailToolbar toolbar(*model, operations());
    EXPECT_EQ(toolbar.junk()->toolTip(), QStringLiteral("Mark as Junk"));

    // The baseline count lets the wait detect a listLabels call caused by this press rather than
    // by start().
    const std::size_t before = scripted(imap).callCount(Op::listLabels);
    toolbar.getMail()->trigger();
    EXPECT_TRUE(
        waitUntil([&] { return scripted(imap).callCount(Op::listLabels) > before; }, 10000));
    EXPECT_TRUE(idle());
    // Asked again, the account's service (made by the first press) may try
    // a password its server refused once more.
    EXPECT_EQ(scripted(imap).signInsAllowed(), 0u);
    toolbar.getMail()->trigger();
    EXPECT_TRUE(waitUntil([&] { return scripted(imap).signInsAllowed() == 1u; }, 10000));
    EXPECT_TRUE(idle());

    // With every account removed, Get Mail turns off while New Message stays enabled.
    model->setAccounts({});
    EXPECT_FALSE(toolbar.getMail()->isEnabled());
    EXPECT_TRUE(toolbar.newMessage()->isEnabled());
}

} // namespace
} // namespace qp::test
