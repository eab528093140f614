/*
 * Opens the settings window through the window manager after registering the settings scenes. The
 * tests check its size on each tab, the closing shortcuts, reopening and raising, a preference
 * change seen in both directions, and the path from an account's edit button to the IMAP setup
 * window. Each test calls start() and then registerScenes() before opening.
 */
#include "app/settings/SettingsView.hpp"

#include "SettingsFixture.hpp"
#include "app/settings/AccountsSettingsView.hpp"
#include "app/settings/IMAPSetupView.hpp"
#include "app/settings/SettingsScenes.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace qp::test {
namespace {

class SettingsViewTest : public SettingsFixture {
public:
    // The scenes get lambdas that return the fixture's commands by value when called, so commands
    // replaced after start() but before registering are the ones the views get.
    void registerScenes() {
        registerSettingsScenes(
            *windows, *model, [this] { return settingsCommands; }, [this] { return commands; });
    }
    // Opening while the window is open returns that same window.
    SettingsView* openSettings() {
        auto* view = qobject_cast<SettingsView*>(windows->open(WindowManager::settingsID));
        EXPECT_NE(view, nullptr);
        return view;
    }
};

TEST_F(SettingsViewTest, SixHundredWideOnEveryTabAndAsHighAsTheTabNeeds) {
    addAccount(ProviderKind::imap);
    start();
    registerScenes();
    SettingsView* view = openSettings();
    ASSERT_TRUE(waitExposed(*view, 5000));
    QTabWidget* tabs = view->tabs();
    ASSERT_EQ(tabs->count(), 4);
    const QStringList titles{"Accounts", "General", "Composing", "Privacy"};
    // Expected height per tab, in tab order. The window's height is this plus the tab bar's hinted
    // height.
    const int heights[] = {380 + 2 * 20, 540, 520, 560};
    const int bar = tabs->tabBar()->sizeHint().height();
    for (int i = 0; i < tabs->count(); ++i) {
        // Tabs are chosen by clicking the centre of each tab's rectangle, as a user would.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        EXPECT_EQ(tabs->currentIndex(), i);
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
        EXPECT_EQ(view->width(), SettingsView::windowWidth) << i;
        EXPECT_EQ(view->height(), heights[i] + bar) << i;
    }
}

TEST_F(SettingsViewTest, EscapeAndCtrlWCloseIt) {
    addAccount(ProviderKind::imap);
    start();
    registerScenes();
    for (const QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        QPointer<SettingsView> view = openSettings();
        ASSERT_TRUE(waitExposed(*view, 5000));
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(waitActive(*view, 5000));
        // From deep inside a tab, as the focus usually is.
        view->tabs()->setCurrentIndex(1);
        // Focus sits on a check box in the General tab, so the shortcut has to work from a child
        // widget.
        auto* box = view->tabs()->currentWidget()->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, keys.key(), keys.keyboardModifiers());
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }, 5000));
    }
}

TEST_F(SettingsViewTest, ReopensOnAccountsWithFreshStateAndRaisesWhenOpen) {
    addAccount(ProviderKind::imap, "a@example.test");
    addAccount(ProviderKind::imap, "b@example.test");
    start();
    registerScenes();
    QPointer<SettingsView> view = openSettings();
    ASSERT_TRUE(waitExposed(*view, 5000));
    auto* accountsTab = qobject_cast<AccountsSettingsView*>(view->tabs()->widget(0));
    ASSERT_NE(accountsTab, nullptr);
    // The first account is selected on opening.
    EXPECT_EQ(accountsTab->selectedID(), model->accounts()[0].id);
    view->tabs()->setCurrentIndex(2);
    // Opening while open raises the same window and keeps its tab.
    EXPECT_EQ(openSettings(), view.data());
    EXPECT_EQ(view->tabs()->currentIndex(), 2);

    // Closing ends the window, so the next open builds a new one that starts on the Accounts tab.
    view->close();
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }, 5000));
    view = openSettings();
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
}

TEST_F(SettingsViewTest, PreviewOffInGeneralReachesEveryReaderOfTheKey) {
    start();
    registerScenes();
    SettingsView* view = openSettings();
    ASSERT_TRUE(waitExposed(*view, 5000));
    view->tabs()->setCurrentIndex(1);
    // The spy counts the preference signal, which must fire once with the key name "showPreview".
    QSignalSpy changed(preferences.get(), &Preferences::changed);
    QCheckBox* preview = nullptr;
    for (QCheckBox* box : view->findChildren<QCheckBox*>()) {
        if (box->text() == "Show message preview in list") {
            preview = box;
        }
    }
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isChecked());
    // The click lands near the box's left edge at half its height.
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(8, preview->height() / 2));
    EXPECT_FALSE(preferences->boolean("showPreview"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "showPreview");
    // Another window's change shows here at once.
    preferences->setValue("showPreview", true);
    // A value set directly in the preferences shows in the check box at once.
    EXPECT_TRUE(preview->isChecked());
}

TEST_F(SettingsViewTest, EditSettingsOpensTheSetupFormForThatAccount) {
    const Account account = addAccount(ProviderKind::imap, "jo@example.test");
    start();
    // The model-backed command replaces the recording one, so the button really opens the setup
    // window and sets the model's setup account id.
    settingsCommands.signInAgain =
        SettingsCommands::forModel(*model, windows->opener()).signInAgain;
    registerScenes();
    SettingsView* view = openSettings();
    ASSERT_TRUE(waitExposed(*view, 5000));
    QPushButton* renew = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->text() == "Edit Settings / Password…") {
            renew = button;
        }
    }
    ASSERT_NE(renew, nullptr);
    QTest::mouseClick(renew, Qt::LeftButton);
    // The setup window is looked up under its window id and must show renew mode for the clicked
    // account.
    auto* setup = qobject_cast<IMAPSetupView*>(windows->window(WindowManager::imapSetupID));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(model->imapSetupAccountID(), account.id);
    EXPECT_EQ(setup->windowTitle(), "Sign In Again");
    EXPECT_EQ(setup->state().email, "jo@example.test");
}

} // namespace
} // namespace qp::test
