#include "app/settings/IMAPSetupView.hpp"
#include "app/settings/SettingsView.hpp"
#include "app_settings/SettingsFixture.hpp"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <map>

namespace qp::test {
namespace {

class SettingsScreenshotTest : public SettingsFixture {
protected:
    // Grabs the window into QP_SCREENSHOT_DIR/<name>.png and checks that it
    // has the window's size and is not one flat colour.
    void shoot(QWidget& window, const QString& name) {
        QApplication::processEvents();
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), window.size()) << name.toStdString();
        std::map<QRgb, long> colours;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                ++colours[line[x]];
            }
        }
        long commonest = 0;
        for (const auto& [colour, count] : colours) {
            commonest = std::max(commonest, count);
        }
        EXPECT_LT(static_cast<double>(commonest) / (image.width() * image.height()), 0.995)
            << name.toStdString();
        EXPECT_GT(colours.size(), 16U) << name.toStdString();
        QDir().mkpath(QStringLiteral(QP_SCREENSHOT_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(QP_SCREENSHOT_DIR "/") + name + ".png"));
    }
};

TEST_F(SettingsScreenshotTest, EveryTab) {
    addAccount(ProviderKind::imap, "grace@example.test");
    accounts.back().nickname = "Work";
    addAccount(ProviderKind::google, "ada@example.test");
    start();
    model->insertNeedsReauth(accounts.back().id);
    auto* view = new SettingsView(*model, settingsCommands, commands, windows->opener());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const QStringList names{"accounts", "general", "composing", "privacy"};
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh));
    shoot(*fresh, "imap-setup-new");
    delete fresh;
    model->setImapSetupAccountID(accounts[0].id);
    auto* renewing = new IMAPSetupView(*model, settingsCommands);
    renewing->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(renewing));
    shoot(*renewing, "imap-setup-renewing");
    delete renewing;
}

} // namespace
} // namespace qp::test
