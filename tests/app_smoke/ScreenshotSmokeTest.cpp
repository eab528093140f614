/*
 * Screenshot smoke tests that start the fixture's app, open the main window, wait up to five
 * seconds for it to be exposed, and grab it with shootWindow into the screenshot directory at text
 * sizes 13 and 20. One test shows the window with no accounts added. The other adds a Google and
 * an IMAP account and scripts their first refresh. It waits for the model to settle and then flags
 * the IMAP account as needing reauthorisation before shooting.
 */
#include "app_window/MainWindowFixture.hpp"
#include "support/ScreenshotCheck.hpp"
#include "support/WindowWait.hpp"

namespace qp::test {
namespace {

class ScreenshotSmokeTest : public MainWindowFixture {
protected:
    // Grabs the window into QP_SCREENSHOT_DIR/<name>.png and checks it.
    void shoot(QWidget& window, const QString& name) {
        shootWindow(window, name, QStringLiteral(QP_SCREENSHOT_DIR));
    }
};

TEST_F(ScreenshotSmokeTest, WelcomeScreen) {
    start();
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitExposed(*window, 5000));
    // QString::arg turns 13.0 and 20.0 into "13" and "20", giving files named welcome-13 and
    // welcome-20.
    for (double size : {13.0, 20.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        shoot(*window, QStringLiteral("welcome-%1").arg(size));
    }
}

TEST_F(ScreenshotSmokeTest, PopulatedWindow) {
    const Account google = addAccount(ProviderKind::google, "ada@example.test");
    const Account imap = addAccount(ProviderKind::imap, "grace@example.test");
    // accounts.back() is the IMAP account, the last one added; its nickname is set before start().
    accounts.back().nickname = "Work";
    start();
    // What the first refresh brings from the servers.
    scripted(google).setLabels({MailLabel{"Label_1", "Receipts"}, MailLabel{"Label_2", "Travel"},
                                MailLabel{"Label_3", "Travel/2026"},
                                MailLabel{"Label_4", "Travel/2026/Spring"}});
    scripted(google).setCounts({{"system:inbox", 12}, {"label:Label_4", 3}});
    scripted(imap).setLabels({MailLabel{"Projects", "Projects"}});
    scripted(imap).setCounts({{"system:inbox", 1}});
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitExposed(*window, 5000));
    ASSERT_TRUE(idle());
    // Shooting waits until the model holds two label entries, so the scripted refresh results are
    // in the picture.
    ASSERT_TRUE(waitUntil([&] { return model->labels().size() == 2; }, 5000));
    model->insertNeedsReauth(imap.id);
    for (double size : {13.0, 20.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        shoot(*window, QStringLiteral("populated-%1").arg(size));
    }
}

} // namespace
} // namespace qp::test
