#pragma once

// Screenshot smoke checks: grabs a window into `dir`/<name>.png and checks
// that the picture has the window's size and is not one flat colour (over
// 99.5% of the pixels in the commonest colour, or 16 colours or fewer, means
// nothing was drawn).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace qp::test {

inline void shootWindow(QWidget& window, const QString& name, const QString& dir) {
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
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace qp::test
