#include "app/shell/Icons.hpp"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace qp {
namespace {

// Whether any pixel of the icon at 16 × 16 is drawn.
bool paintsSomething(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(SymbolIcon, EverySidebarSymbolDrawsWithoutAnIconTheme) {
    // No theme: only the drawings that ship with Quillpost can answer.
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    for (const char* symbol : {"tray", "star", "paperplane", "doc", "archivebox", "xmark.bin",
                               "trash", "tag", "folder", "plus", "chevron.left"}) {
        EXPECT_TRUE(hasBundledSymbol(symbol)) << symbol;
        EXPECT_TRUE(paintsSomething(symbolIcon(symbol))) << symbol;
        EXPECT_FALSE(themeIconNames(symbol).isEmpty()) << symbol;
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
    EXPECT_TRUE(paintsSomething(applicationIcon()));
}

TEST(SymbolIcon, MapsToFreedesktopNames) {
    EXPECT_EQ(themeIconNames("trash").front(), QStringLiteral("user-trash"));
    EXPECT_EQ(themeIconNames("plus").front(), QStringLiteral("list-add"));
    EXPECT_TRUE(themeIconNames("paperplane").contains(QStringLiteral("mail-send")));
}

} // namespace
} // namespace qp
