#pragma once

// Screenshot smoke checks: grab a window, check that it has the window's size
// and is not one flat colour (over 99.5% of the pixels in the commonest colour
// means nothing was drawn), and keep the PNG for eyes.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>

namespace qp::test {

inline void shootWindow(QWidget& window, const QString& folder, const QString& name) {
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
    EXPECT_LT(static_cast<double>(commonest) / (image.width() * image.height()), 0.995)
        << name.toStdString();
    EXPECT_GT(colours.size(), 16U) << name.toStdString();
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace qp::test
