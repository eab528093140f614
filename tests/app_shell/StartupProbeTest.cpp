/*
 * Tests the startup probe. The first test checks that the clock counts milliseconds from the
 * process start and keeps advancing. The second checks that installing the probe on a window
 * writes nothing until the window is shown, and that its first paint writes the elapsed time as
 * text plus a screenshot the size of the window.
 */
#include "app/shell/StartupProbe.hpp"

#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(StartupProbe, CountsFromTheProcessStart) {
    const double first = millisecondsSinceProcessStart();
    // This process has run at least as long as it took to get here, and not
    // for hours.
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 3.6e6);
    // The loop runs for 30 ms but only 20 are required, which leaves room for a coarse timer.
    test::runFor(30);
    EXPECT_GE(millisecondsSinceProcessStart(), first + 20);
}

TEST(StartupProbe, WritesTheTimeAndTheWindowAtTheFirstPaint) {
    test::TempDir folder;
    const QString directory = QString::fromStdString((folder.path() / "probe").string());
    QWidget window;
    window.resize(320, 200);
    installStartupProbe(window, directory);
    const QString time = directory + QStringLiteral("/startup-ms.txt");
    const QString png = directory + QStringLiteral("/window.png");
    // The probe is only installed at this point, so nothing may be written before the window is
    // shown.
    EXPECT_FALSE(QFile::exists(time));
    window.show();
    // Only the PNG is waited for, so the time file must already exist once the PNG appears.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(png); }, 10000));
    QFile file(time);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    bool ok = false;
    const double ms = file.readAll().trimmed().toDouble(&ok);
    EXPECT_TRUE(ok);
    EXPECT_GT(ms, 0);
    EXPECT_EQ(QImage(png).size(), QSize(320, 200));
}

} // namespace
} // namespace qp
