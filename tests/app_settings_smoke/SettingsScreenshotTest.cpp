/*
 * Renders the settings window on each tab and the IMAP setup form in its new and renewing states,
 * saving each capture through shootWindow into the build's screenshot directory. Accounts are
 * added before start(), and the model is changed after it to show the needs-sign-in and renewal
 * states.
 */
#include "app/settings/IMAPSetupView.hpp"
#include "app/settings/SettingsView.hpp"
#include "app_settings/SettingsFixture.hpp"
#include "support/ScreenshotCheck.hpp"
#include "support/WindowWait.hpp"

#include <QTabWidget>

namespace qp::test {
namespace {

class SettingsScreenshotTest : public SettingsFixture {
protected:
    static void shoot(QWidget& window, const QString& name) {
        shootWindow(window, name, QStringLiteral(QP_SCREENSHOT_DIR));
    }
};

TEST_F(SettingsScreenshotTest, EveryTab) {
    addAccount(ProviderKind::imap, "grace@example.test");
    accounts.back().nickname = "Work";
    addAccount(ProviderKind::google, "ada@example.test");
    start();
    // Marking the second account as needing sign-in puts that state into the accounts tab's
    // picture.
    model->insertNeedsReauth(accounts.back().id);
    auto* view = new SettingsView(*model, settingsCommands, commands, windows->opener());
    view->show();
    ASSERT_TRUE(waitExposed(*view, 5000));
    const QStringList names{"accounts", "general", "composing", "privacy"};
    // The tab order is taken to match the names list: index 0 is accounts, and so on.
    for (int i = 0; i < names.size(); ++i) {
        view->tabs()->setCurrentIndex(i);
        shoot(*view, "settings-" + names[i]);
    }
}

TEST_F(SettingsScreenshotTest, SetupFormNewAndRenewing) {
    addAccount(ProviderKind::imap, "grace@example.test");
    start();
    auto* fresh = new IMAPSetupView(*model, settingsCommands);
    fresh->show();
    ASSERT_TRUE(waitExposed(*fresh, 5000));
    shoot(*fresh, "imap-setup-new");
    // The first form is deleted before the setup account is chosen, so the second one is built in
    // renewing mode.
    delete fresh;
    model->setImapSetupAccountID(accounts[0].id);
    auto* renewing = new IMAPSetupView(*model, settingsCommands);
    renewing->show();
    ASSERT_TRUE(waitExposed(*renewing, 5000));
    shoot(*renewing, "imap-setup-renewing");
    delete renewing;
}

} // namespace
} // namespace qp::test
