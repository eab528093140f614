#include "app/shell/Icons.hpp"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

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

// The icon drawn at the toolbar's size, for comparing drawings.
QImage drawn(const QIcon& icon) {
    return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Symbols of the main toolbar and of the compose window's format bar.
const std::vector<const char*> kToolbarSymbols = {"envelope",
                                                  "square.and.pencil",
                                                  "archivebox",
                                                  "trash",
                                                  "xmark.bin",
                                                  "arrowshape.turn.up.left",
                                                  "arrowshape.turn.up.left.2",
                                                  "arrowshape.turn.up.right",
                                                  "star",
                                                  "star.fill"};
const std::vector<const char*> kFormatSymbols = {"textformat",       "textformat.size.smaller",
                                                 "textformat.size",  "textformat.size.larger",
                                                 "paintpalette",     "bold",
                                                 "italic",           "underline",
                                                 "strikethrough",    "text.alignleft",
                                                 "text.aligncenter", "text.alignright",
                                                 "list.bullet",      "list.number"};

// Runs first: the offscreen platform names no icon theme and searches no
// system folder, as a bare desktop does.
TEST(SymbolIcon, ADesktopWithoutAThemeGetsTheFallbackThemeForEveryAction) {
    useIconThemes();
    EXPECT_EQ(QIcon::themeName(), QString::fromLatin1(fallbackIconTheme));
    EXPECT_EQ(QIcon::fallbackThemeName(), QString::fromLatin1(fallbackIconTheme));
    for (const auto& symbols : {kToolbarSymbols, kFormatSymbols}) {
        std::vector<std::pair<const char*, QImage>> seen;
        for (const char* symbol : symbols) {
            const QIcon icon = symbolIcon(symbol);
            // From the theme (a bundled drawing has no name), in its style.
            EXPECT_TRUE(themeIconNames(symbol).contains(icon.name())) << symbol;
            EXPECT_TRUE(paintsSomething(icon)) << symbol;
            // Told apart from every other action of the same bar.
            const QImage image = drawn(icon);
            for (const auto& [other, otherImage] : seen) {
                EXPECT_NE(image, otherImage) << symbol << " looks like " << other;
            }
            seen.emplace_back(symbol, image);
        }
    }
}

TEST(SymbolIcon, EverySidebarSymbolDrawsWithoutAnIconTheme) {
    // No theme: only the drawings that ship with Quillpost can answer.
    useIconThemes();
    QIcon::setFallbackThemeName(QString());
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    for (const char* symbol : {"tray", "star", "paperplane", "doc", "archivebox", "xmark.bin",
                               "trash", "tag", "folder", "plus", "chevron.left"}) {
        EXPECT_TRUE(hasBundledSymbol(symbol)) << symbol;
        EXPECT_TRUE(paintsSomething(symbolIcon(symbol))) << symbol;
        EXPECT_FALSE(themeIconNames(symbol).isEmpty()) << symbol;
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
    EXPECT_TRUE(paintsSomething(applicationIcon()));
    QIcon::setThemeName(QString::fromLatin1(fallbackIconTheme));
    QIcon::setFallbackThemeName(QString::fromLatin1(fallbackIconTheme));
}

TEST(SymbolIcon, MapsToFreedesktopNames) {
    EXPECT_EQ(themeIconNames("trash").front(), QStringLiteral("user-trash"));
    EXPECT_EQ(themeIconNames("plus").front(), QStringLiteral("list-add"));
    EXPECT_TRUE(themeIconNames("paperplane").contains(QStringLiteral("mail-send")));
}

} // namespace
} // namespace qp
