/*
 * Tests that drive a ComposeTextEdit through the ComposeEditorController attached to it. The
 * fixture builds one shown editor whose document and controller share a 13-point text font, and
 * offers helpers to load plain text, select a range and read the format of one character. Each
 * test edits through controller calls or simulated keys, pastes and drops, then checks character
 * and block formats, paragraph texts and the undo stack. Further cases cover HTML export and
 * loading without fetching any resource, links made while typing, file drops, and spelling marks.
 */
#include "app/compose/ComposeEditorController.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/SpellHighlighter.hpp"
#include "app/shell/Fonts.hpp"
#include "support/TempDir.hpp"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace qp::test {
namespace {

using Trait = ComposeEditorController::FontTrait;
using Kind = ComposeEditorController::ListKind;

class Editor : public ::testing::Test {
protected:
    // The controller is declared before text, so it already exists when the editor is built with
    // it. window is declared last and is destroyed first, so the widget is deleted before the
    // controller it was built with.
    Editor() : text(new ComposeTextEdit(controller)) {
        window.reset(text);
        text->setAcceptRichText(true);
        text->document()->setDefaultFont(textFont(13));
        // The controller gets the same 13-point font as the document; runs without a size count as
        // this base, so one step up gives 14.
        controller.attach(text, textFont(13));
        text->resize(400, 300);
        text->show();
    }

    void setText(const QString& plain) {
        // Clearing the stacks leaves the loaded text out of undo, so the undo checks see only the
        // edits made after it.
        text->setPlainText(plain);
        text->document()->clearUndoRedoStacks();
    }
    void select(int from, int to) {
        QTextCursor cursor = text->textCursor();
        // The anchor goes to from and the position to to; with from equal to to this is a bare
        // insertion point.
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    }
    // charFormat() reports the character before the cursor, so the cursor goes one past position.
    // For example, formatAt(0) puts the cursor at 1 and reads 'h' of "hello".
    QTextCharFormat formatAt(int position) const {
        QTextCursor cursor(text->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    // Bold means a weight of at least QFont::Bold, so heavier weights count too.
    bool boldAt(int position) const { return formatAt(position).fontWeight() >= QFont::Bold; }

    ComposeEditorController controller;
    ComposeTextEdit* text;
    std::unique_ptr<QWidget> window;
};

TEST_F(Editor, RunEditsFollowTheirRules) {
    // Insertion point: only the typing format changes, nothing to undo.
    setText(QStringLiteral("hello world"));
    // An empty selection: the toggle can only change the format used for typing.
    select(3, 3);
    controller.toggleFontTrait(Trait::bold);
    EXPECT_FALSE(text->document()->isUndoAvailable());
    EXPECT_FALSE(boldAt(2));
    EXPECT_GE(text->currentCharFormat().fontWeight(), QFont::Bold);
    // The X lands at index 3 and takes the bold typing format, which boldAt(3) reads back.
    QTest::keyClicks(text, QStringLiteral("X"));
    EXPECT_TRUE(boldAt(3));

    // Half bold, half plain: all bold, one undo step; again: none.
    setText(QStringLiteral("hello world"));
    // "hello" is bolded first, so the whole-text toggle below meets a mixed run and makes all of
    // it bold.
    select(0, 5);
    controller.toggleFontTrait(Trait::bold);
    select(0, 11);
    controller.toggleFontTrait(Trait::bold);
    EXPECT_TRUE(boldAt(0) && boldAt(7) && boldAt(10));
    controller.toggleFontTrait(Trait::bold);
    EXPECT_FALSE(boldAt(0) || boldAt(7));
    // Only the last toggle is undone, bringing back the all-bold state.
    text->undo(); // one step undoes the whole edit
    EXPECT_TRUE(boldAt(0) && boldAt(7) && boldAt(10));

    // Runs without a size count as the base font; sizes stay within 8 to 72.
    setText(QStringLiteral("abc"));
    select(0, 3);
    controller.adjustFontSize(+1);
    EXPECT_EQ(controller.runSize(formatAt(1)), 14);
    // Eighty steps from 14 would pass 72; the size stops at 72.
    for (int i = 0; i < 80; ++i) {
        controller.adjustFontSize(+1);
    }
    EXPECT_EQ(controller.runSize(formatAt(1)), 72);
    controller.toggleFontTrait(Trait::italic);
    controller.resetFontSize();
    EXPECT_EQ(controller.runSize(formatAt(1)), 13);
    EXPECT_TRUE(formatAt(1).fontItalic()); // traits kept
    // Twenty steps down from 13 would go below 8; the size stops at 8.
    for (int i = 0; i < 20; ++i) {
        controller.adjustFontSize(-1);
    }
    EXPECT_EQ(controller.runSize(formatAt(1)), 8);

    // Underline: mixed becomes all, all becomes none.
    setText(QStringLiteral("abcd"));
    select(0, 2);
    controller.toggleUnderline();
    select(0, 4);
    controller.toggleUnderline();
    EXPECT_TRUE(formatAt(0).fontUnderline() && formatAt(3).fontUnderline());
    controller.toggleUnderline();
    EXPECT_FALSE(formatAt(0).fontUnderline() || formatAt(3).fontUnderline());
    // The selection is still 0 to 4, so the strikethrough covers every character.
    controller.toggleStrikethrough();
    EXPECT_TRUE(formatAt(2).fontStrikeOut());
}

TEST_F(Editor, AlignmentCoversTheWholeParagraphOfTheInsertionPoint) {
    setText(QStringLiteral("first\nsecond paragraph\nthird"));
    // "first\n" takes indices 0 to 5, so position 10 lies inside "second paragraph", block 1.
    select(10, 10);
    controller.setAlignment(Qt::AlignHCenter);
    const QTextDocument& document = *text->document();
    EXPECT_EQ(document.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_NE(document.findBlockByNumber(0).blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_NE(document.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignHCenter);
    // A single undo removes the centring, so the alignment was one undoable edit.
    text->undo();
    EXPECT_NE(document.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
}

TEST_F(Editor, ListsInsertReplaceAndRemoveTheirMarkers) {
    const auto blocks = [&] {
        QStringList out;
        for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
            out << b.text();
        }
        return out;
    };
    setText(QStringLiteral("one\ntwo\nthree"));
    // "one\ntwo\nthree" is 3+1+3+1+5 = 13 characters, so the selection covers all three
    // paragraphs.
    select(0, 13);
    controller.toggleList(Kind::bulleted);
    // Each marker is real text: a tab, the bullet, then a tab before the paragraph's own words.
    EXPECT_EQ(blocks(), (QStringList{"\t•\tone", "\t•\ttwo", "\t•\tthree"}));
    const QTextBlockFormat listed = text->document()->begin().blockFormat();
    // A hanging indent: the margin of 28 with an indent of -28 starts the first line at 0, the
    // first tab moves the marker to 12, and the second tab brings the text to 28.
    EXPECT_EQ(listed.leftMargin(), 28);
    EXPECT_EQ(listed.textIndent(), -28);
    ASSERT_EQ(listed.tabPositions().size(), 2);
    EXPECT_EQ(listed.tabPositions()[0].position, 12);
    EXPECT_EQ(listed.tabPositions()[1].position, 28);

    // characterCount() counts the final paragraph separator, so subtracting one selects up to the
    // end of the text. It is computed again because the markers made the text longer.
    select(0, text->document()->characterCount() - 1);
    controller.toggleList(Kind::numbered);
    EXPECT_EQ(blocks(), (QStringList{"\t1\tone", "\t2\ttwo", "\t3\tthree"}));
    select(0, text->document()->characterCount() - 1);
    // Toggling the kind already applied removes the markers, the margin and the list property.
    controller.toggleList(Kind::numbered);
    EXPECT_EQ(blocks(), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(text->document()->lastBlock().blockFormat().leftMargin(), 0);
    EXPECT_FALSE(text->document()->lastBlock().blockFormat().hasProperty(
        ComposeEditorController::listKindProperty));
    text->undo();
    EXPECT_EQ(blocks(), (QStringList{"\t1\tone", "\t2\ttwo", "\t3\tthree"}));

    // An empty document gets the first marker and typing goes on in the list.
    setText(QString());
    // An empty document still gets a marker, and typing continues after it.
    controller.toggleList(Kind::bulleted);
    QTest::keyClicks(text, QStringLiteral("item"));
    EXPECT_EQ(blocks(), QStringList{"\t•\titem"});
    EXPECT_EQ(text->document()->begin().blockFormat().leftMargin(), 28);
}

TEST_F(Editor, PlainModeDropsFormattingForGoodAndHTMLKeepsBold) {
    // An empty document yields no HTML, even though the fixture turned rich text on.
    EXPECT_FALSE(controller.htmlString().has_value()); // empty, even in rich mode
    setText(QStringLiteral("\t•\tbold word"));
    // In "\t•\tbold word" the word "bold" spans indices 3 to 6.
    select(3, 7);
    controller.toggleFontTrait(Trait::bold);
    const auto html = controller.htmlString();
    ASSERT_TRUE(html.has_value());

    // A second controller and editor read the exported HTML, so nothing carries over from the
    // first editor.
    ComposeEditorController otherController;
    ComposeTextEdit reopened(otherController);
    ASSERT_TRUE(reopened.loadHTML(QString::fromStdString(*html)));
    QTextCursor cursor(reopened.document());
    // Position 5 reads index 4, the 'o' of "bold"; position 10 reads index 9, the 'o' of "word".
    cursor.setPosition(5);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(10);
    EXPECT_LT(cursor.charFormat().fontWeight(), QFont::Bold);

    // Plain mode keeps the tabs and the bullet as text but drops the bold. Turning rich text back
    // on does not restore it.
    controller.setRichText(false, textFont(13));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("\t•\tbold word"));
    EXPECT_FALSE(boldAt(4));
    controller.setRichText(true, textFont(13));
    EXPECT_FALSE(boldAt(4));
}

TEST_F(Editor, DraftHTMLLoadsNothingAndKeepsNoImages) {
    QTcpServer listener;
    // Any attempt to fetch the remote stylesheet or images would show up as a connection to this
    // local listener.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    TempDir folder;
    // Reading this FIFO would block until a writer came: the test would hang.
    const auto fifo = folder.path() / "image.png";
    // The FIFO has an image name, so an editor that read local image files would block here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort());
    const QString html =
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1style.css\"></head><body>"
                       "<p>Hi <b>there</b><img src=\"%1pixel.png\"><img src=\"%2\">"
                       "<img src=\"image.png\"></p></body></html>")
            .arg(remote, QUrl::fromLocalFile(QString::fromStdString(fifo.string())).toString());
    // The HTML holds a remote stylesheet, a remote image, the FIFO by file URL and a relative
    // image.png.
    ASSERT_TRUE(text->loadHTML(html));
    // Painting and event processing give the editor the chance to load resources before the
    // listener is checked.
    text->repaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.waitForNewConnection(200));
    // Only the two words remain; none of the images became content.
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Hi there"));
    EXPECT_FALSE(controller.htmlString()->find("<img") != std::string::npos);

    // Pasted images are refused; pasted HTML loses its images.
    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    // Raw image data is refused outright.
    EXPECT_FALSE(text->canInsertFromMimeData(&image));
    QMimeData pasted;
    pasted.setHtml(QStringLiteral("<b>pasted</b><img src=\"%1p.png\">").arg(remote));
    text->moveCursor(QTextCursor::End);
    // The paste goes at the end, so its text follows "Hi there" with no space.
    text->insertFromMimeData(&pasted);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Hi therepasted"));
    EXPECT_FALSE(controller.htmlString()->find("<img") != std::string::npos);
    EXPECT_FALSE(listener.waitForNewConnection(100));
}

TEST_F(Editor, AnAddressFollowedByASpaceBecomesALinkInRichModeOnly) {
    setText(QString());
    // Focus sends the simulated keys through the editor's normal typing path.
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("see https://example.com/a?b=1 and"));
    QTextCursor cursor(text->document());
    // "see " takes indices 0 to 3, so position 8 reads index 7, inside the address. The address
    // spans indices 4 to 28, the space is 29, and position 33 reads the 'd' of "and", which is not
    // a link.
    cursor.setPosition(8);
    EXPECT_TRUE(cursor.charFormat().isAnchor());
    EXPECT_EQ(cursor.charFormat().anchorHref(), QStringLiteral("https://example.com/a?b=1"));
    cursor.setPosition(33);
    EXPECT_FALSE(cursor.charFormat().isAnchor());

    // The same typing in plain mode, ending in a space, creates no anchor.
    controller.setRichText(false, textFont(13));
    setText(QString());
    QTest::keyClicks(text, QStringLiteral("http://example.com "));
    cursor = QTextCursor(text->document());
    cursor.setPosition(5);
    EXPECT_FALSE(cursor.charFormat().isAnchor());
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

TEST_F(Editor, FileDropsAreCopiedToTheDropCallbackAndTextDropsAreText) {
    QList<QUrl> dropped;
    // The callback stores the URLs it receives, for the check after the drop.
    controller.onDropFiles = [&](const QList<QUrl>& urls) {
        dropped = urls;
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))});
    // The drag offers copy or move; the editor accepts it and settles on copy.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(text->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(text->viewport(), &drop);
    EXPECT_EQ(dropped, files.urls());
    // The dropped files reach the callback, and none of them is inserted as text.
    EXPECT_TRUE(text->toPlainText().isEmpty());

    // A web address is no file: it is not handed on as one.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/x.pdf"))});
    // An https URL is filtered out, so no file URLs are handed on.
    EXPECT_TRUE(draggedFileURLs(&web).isEmpty());
}

TEST(SpellHighlighter, MarksMisspeltWordsOnlyAndFindsTheLanguagesDictionary) {
    QTextDocument document;
    // An en_GB request is answered with the en_US dictionary, as the next check shows; an unknown
    // locale yields null.
    auto spelling = SpellHighlighter::forLocale(&document, QStringLiteral("en_GB"));
    ASSERT_NE(spelling, nullptr) << "hunspell-en-us is a build dependency";
    EXPECT_EQ(spelling->dictionary(), QStringLiteral("en_US")); // same language
    EXPECT_EQ(SpellHighlighter::forLocale(&document, QStringLiteral("xx_YY")), nullptr);
    // Only "wrold", at index 6 with length 5, should be marked; the number and the correct words
    // stay plain.
    document.setPlainText(QStringLiteral("Hello wrold 2027 again"));
    spelling->rehighlight();
    const auto formats = document.firstBlock().layout()->formats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 6);
    EXPECT_EQ(formats[0].length, 5);
    EXPECT_EQ(formats[0].format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
    // The marks never reach the exported HTML.
    EXPECT_FALSE(document.toHtml().contains(QStringLiteral("spell")));
}

} // namespace
} // namespace qp::test
