// A message view under an X server without a GPU, in a program that, like
// the app, chooses nothing before its first message view: the view settles
// on Qt Quick's software renderer and shows its document.
#include "WebViewTestSupport.hpp"
#include "app/reader/MessageSchemes.hpp"

#include <QApplication>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

TEST(SceneGraphBackend, AMessageViewWithoutAGPUDrawsInSoftwareAndShowsItsDocument) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<div style='background:#20c040;height:80px'></div>")),
                    false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    const auto green = [&] {
        const QImage image = view.grab(QRect(view.width() / 2, 40, 1, 1)).toImage();
        return !image.isNull() && image.pixelColor(0, 0) == QColor(0x20, 0xc0, 0x40);
    };
    EXPECT_TRUE(QTest::qWaitFor(green, 10000));
}

} // namespace
} // namespace qp::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // listing needs no display
    }
    qp::registerMessageSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
