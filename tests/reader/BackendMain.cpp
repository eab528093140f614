// A message view under an X server without a GPU, in a program that, like
// the app, chooses nothing before its first message view: the view settles
// on Qt Quick's software renderer in time for the engine to start without
// OpenGL, and shows its document.
#include "WebViewTestSupport.hpp"
#include "app/reader/MessageEngine.hpp"
#include "support/EventLoopWait.hpp"

#include <QApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// What the engine reports of its drawing setup, once, as it starts: the one
// place that tells whether the backend was chosen before it, or too late.
const char* const engineCategory = "qt.webenginecontext";
QString engineReport;
QtMessageHandler otherMessages = nullptr;
QLoggingCategory::CategoryFilter otherCategories = nullptr;

// The report is on, whatever rules the environment sets. (Categories known
// while the filter is installed keep the settings they have.)
void reportEngine(QLoggingCategory* category) {
    if (otherCategories) {
        otherCategories(category);
    }
    if (std::strcmp(category->categoryName(), engineCategory) == 0) {
        category->setEnabled(QtDebugMsg, true);
    }
}

void keepEngineReport(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::strcmp(context.category, engineCategory) == 0) {
        engineReport += text;
    } else if (otherMessages) {
        otherMessages(type, context, text);
    }
}

} // namespace

namespace qp::test {
namespace {

TEST(SceneGraphBackend, AMessageViewWithoutAGPUDrawsInSoftwareAndShowsItsDocument) {
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    view.setContent(document(QStringLiteral("<div style='background:#20c040;height:80px'></div>")),
                    false, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_EQ(QQuickWindow::sceneGraphBackend().toStdString(), "software");
    // The engine itself started without OpenGL: the choice came before it.
    EXPECT_TRUE(engineReport.contains(QStringLiteral("Using Supported QSG Backend: no")))
        << engineReport.toStdString();
    const auto green = [&] {
        const QImage image = view.grab(QRect(view.width() / 2, 40, 1, 1)).toImage();
        return !image.isNull() && image.pixelColor(0, 0) == QColor(0x20, 0xc0, 0x40);
    };
    EXPECT_TRUE(waitUntil(green, 10000));
}

} // namespace
} // namespace qp::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // listing needs no display
    }
    otherCategories = QLoggingCategory::installFilter(reportEngine);
    otherMessages = qInstallMessageHandler(keepEngineReport);
    qp::prepareMessageEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
