/*
 * Checks that a key filter steps the textSize preference on Ctrl+= or Ctrl+Shift+Plus, Ctrl+Minus
 * and Ctrl+0, and lets other keys through to the focused widget. An editable rich-text editor
 * resizes its selected text instead of the preference, and a read-only one leaves it to the
 * preference. The accent choice either leaves the palette's highlight alone or sets a fixed one.
 */
#include "app/model/Preferences.hpp"
#include "app/platform/Accent.hpp"
#include "app/platform/TextSizeKeyFilter.hpp"
#include "support/TempDir.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

class TextSizeKeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter = TextSizeKeyFilter::install(preferences);
        // A second install must hand back the same filter, so keys are not stepped twice.
        ASSERT_EQ(TextSizeKeyFilter::install(preferences), filter) << "installed once";
    }

    // Shows `widget` in an active window and gives it the keyboard focus.
    static bool focus(QWidget& widget) {
        widget.show();
        widget.activateWindow();
        widget.setFocus();
        return waitActive(widget, 5000) &&
               waitUntil([&] { return QApplication::focusWidget() == &widget; }, 5000);
    }

    TempDir folder;
    // Declared after the folder, so the directory exists before the preferences file is placed in
    // it.
    Preferences preferences{QString::fromStdString((folder.path() / "p.ini").string())};
    TextSizeKeyFilter* filter = nullptr;
};

TEST_F(TextSizeKeyFilterTest, KeysStepTheApplicationTextSize) {
    QLineEdit field;
    ASSERT_TRUE(focus(field));
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // From the unset value, = and Shift+Plus step up (14, 15), Minus steps down (14), an added Alt
    // leaves it at 14, and 0 brings it to 13.
    const Case cases[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 14},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 15},
        {Qt::Key_Minus, Qt::ControlModifier, 14},
        {Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier, 14},
        {Qt::Key_0, Qt::ControlModifier, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(&field, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(preferences.real("textSize"), c.expected);
    }
    // Passed-through keys still reach the widget (Ctrl+Alt+= types "=" here);
    // consumed ones do not.
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(field.text(), "=a");
}

TEST_F(TextSizeKeyFilterTest, ARichTextEditorResizesItsSelectionInstead) {
    QTextEdit editor;
    editor.setAcceptRichText(true);
    editor.setPlainText("hello");
    QTextCharFormat start;
    start.setFontPointSize(12);
    editor.selectAll();
    editor.textCursor().mergeCharFormat(start);
    ASSERT_TRUE(focus(editor));
    editor.selectAll();
    QTest::keyClick(&editor, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Minus, Qt::ControlModifier);
    QTextCursor probe(editor.document());
    probe.setPosition(2);
    // Starting from 12, two steps up and one down leave the selected text at 13, while the
    // preference stays unset or at its default.
    EXPECT_EQ(probe.charFormat().fontPointSize(), 13);
    EXPECT_FALSE(preferences.value("textSize").isValid() &&
                 preferences.real("textSize") != Preferences::defaultTextSize);
    EXPECT_EQ(editor.toPlainText(), "hello");

    // Read-only or plain-text editors leave it to the preference.
    editor.setReadOnly(true);
    QTest::keyClick(&editor, Qt::Key_Equal, Qt::ControlModifier);
    // Read-only, the same key steps the preference from 13 to 14.
    EXPECT_EQ(preferences.real("textSize"), 14);
}

TEST(Accent, QuillpostSetsTheHighlightAndSystemLeavesThePalette) {
    const QColor before = QGuiApplication::palette().color(QPalette::Highlight);
    applyAccentChoice(AccentChoice::system);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), before);
    applyAccentChoice(AccentChoice::quillpost);
    // Only the fixed accent replaces the highlight; the system choice must leave the colour that
    // was there before.
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), QColor(0x7E, 0x57, 0xC2));
}

} // namespace
} // namespace qp::test
