#include "app_window/MainWindowFixture.hpp"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <map>

namespace qp::test {
namespace {

class ScreenshotSmokeTest : public MainWindowFixture {
protected:
    // Grabs the window into QP_SCREENSHOT_DIR/<name>.png and checks it: the
    // window's size, and not one flat colour (over 99.5% of the pixels in the
    // commonest colour means nothing was drawn).
    void shoot(QWidget& window, const QString& name) {
        QApplication::processEvents();
        const QPixmap pixmap = window.grab();
        ASSERT_EQ(pixmap.size(), window.size()) << name.toStdString();
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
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
        const double share = static_cast<double>(commonest) / (image.width() * image.height());
        EXPECT_LT(share, 0.995) << name.toStdString();
        EXPECT_GT(colours.size(), 16U) << name.toStdString();
        QDir().mkpath(QStringLiteral(QP_SCREENSHOT_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(QP_SCREENSHOT_DIR "/") + name + ".png"));
    }
};

TEST_F(ScreenshotSmokeTest, WelcomeScreen) {
    start();
    MainWindow* window = openMain();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (double size : {13.0, 20.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        shoot(*window, QStringLiteral("welcome-%1").arg(size));
    }
}

TEST_F(ScreenshotSmokeTest, PopulatedWindow) {
    const Account google = addAccount(ProviderKind::google, "ada@example.test");
    const Account imap = addAccount(ProviderKind::imap, "grace@example.test");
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->labels().size() == 2; }, 5000));
    model->insertNeedsReauth(imap.id);
    for (double size : {13.0, 20.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        shoot(*window, QStringLiteral("populated-%1").arg(size));
    }
}

} // namespace
} // namespace qp::test
