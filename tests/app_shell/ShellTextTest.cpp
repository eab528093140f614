/*
 * Table tests for the shell's text helpers: byte counts as file sizes, trimming horizontal space,
 * doubling ampersands, help text with a shortcut, and tooltips that show markup as text.
 */
#include "app/shell/ShellText.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(FileByteCount, FollowsTheFileStyle) {
    // The C locale fixes the decimal separator to a dot for the table below.
    const QLocale c(QLocale::C);
    // Units step by 1000: 1000 bytes is 1 KB, and 26214400 gives 26.2 MB, not 25 MB. Kilobytes
    // round half up to whole numbers (1499 gives 1, 1500 gives 2), while larger units show up to
    // two decimals without trailing zeros (26000000 gives 26 MB).
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {532, "532 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {120000, "120 KB"},
        // Rounds to 1000 KB: shown in the next unit.
        {999600, "1 MB"},
        {26000000, "26 MB"},
        {26214400, "26.2 MB"},
        {1500000000, "1.5 GB"},
        {1234567890123, "1.23 TB"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(fileByteCount(row.bytes, c), QString::fromUtf8(row.text)) << row.bytes;
    }
}

TEST(FileByteCount, UsesTheLocalesDecimalSeparator) {
    // The same 26.2 MB under a German locale uses a comma.
    EXPECT_EQ(fileByteCount(26214400, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("26,2 MB"));
}

TEST(TrimmedSpacesAndTabs, TrimsHorizontalSpaceOnly) {
    // Ideographic, no-break and thin spaces are trimmed as well as spaces and tabs; inner spaces
    // stay.
    const struct {
        QString input;
        QString trimmed;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("  "), QString()},
        {QStringLiteral("\t"), QString()},
        // Line breaks are not trimmed: a name of one line break is not blank.
        {QStringLiteral("\n"), QStringLiteral("\n")},
        {QStringLiteral(" a "), QStringLiteral("a")},
        {QString::fromUtf8("\u3000\u00a0Travel\u2009"), QStringLiteral("Travel")},
        {QStringLiteral("a b"), QStringLiteral("a b")},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(trimmedSpacesAndTabs(row.input), row.trimmed) << row.input.toStdString();
    }
}

TEST(ShellText, DataTitlesKeepTheirAmpersands) {
    // Each ampersand is doubled so it shows literally instead of marking a mnemonic.
    EXPECT_EQ(escapeMnemonics(QStringLiteral("R&D & Co")), QStringLiteral("R&&D && Co"));
    EXPECT_EQ(escapeMnemonics(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(ShellText, HelpTextNamesTheShortcutTheLinuxWay) {
    EXPECT_EQ(helpText(QStringLiteral("Send"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)),
              QStringLiteral("Send (Ctrl+Shift+D)"));
    EXPECT_EQ(helpText(QStringLiteral("Back"), QKeySequence(Qt::ALT | Qt::Key_Left)),
              QStringLiteral("Back (Alt+Left)"));
}

TEST(ShellText, ToolTipsShowMarkupAsText) {
    // Markup and ampersands come back as HTML entities. The check uses contains, so text wrapped
    // around the escaped string is allowed.
    const QString tip = plainToolTip(QStringLiteral("<b>Work</b> & more"));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Work&lt;/b&gt; &amp; more")))
        << tip.toStdString();
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

} // namespace
} // namespace qp
