// The "This link may be deceptive" alert over a window, drawn by a real X
// server with the application's text at 13 and 20; the pictures are kept in
// the build folder's screenshots/ for a person to look at.
#include "app/reader/DeceptiveLinkAlert.hpp"
#include "app/shell/Fonts.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

TEST(ReaderScreenshot, DeceptiveLinkAlert) {
    std::filesystem::create_directories(QP_SCREENSHOT_DIR);
    const QFont original = QApplication::font();
    for (const int size : {13, 20}) {
        QApplication::setFont(textFont(size));
        QWidget window;
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(waitExposed(window));
        const LinkRecord link{*URL::parse("https://paypa1-secure.example/login?session=1"),
                              "https://www.paypal.com/"};
        QPointer<QMessageBox> alert = showDeceptiveLinkAlert(&window, link, true, [] {});
        ASSERT_TRUE(alert);
        QApplication::setActiveWindow(alert);
        ASSERT_TRUE(waitExposed(*alert));
        ASSERT_TRUE(waitUntil([&] { return alert->focusWidget() != nullptr; }, 5000));
        EXPECT_EQ(alert->focusWidget(), static_cast<QWidget*>(alert->defaultButton()));
        EXPECT_TRUE(alert->grab().save(
            QStringLiteral(QP_SCREENSHOT_DIR "/deceptive-link-%1.png").arg(size)));
        alert->close();
    }
    QApplication::setFont(original);
}

} // namespace
} // namespace qp::test

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
