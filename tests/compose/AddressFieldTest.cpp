/*
 * Drives an AddressField with simulated keys, mouse clicks and clipboard pastes inside a shown
 * window, and checks its suggestion list, highlight, accepted text, focus moves and line wrapping.
 * The AddressFieldKeys fixture puts the field above a plain QLineEdit that Tab can move to, gives
 * the ContactsService three contacts that all match "ann", and waits until the field's edit holds
 * the focus before any test types. The toggle lambda handed to the field returns the fixture's
 * `wanted` flag as it stands when called, so a test turns suggestions off by clearing it before
 * typing.
 */
#include "app/compose/AddressField.hpp"

#include "app/compose/AddressEdit.hpp"
#include "app/compose/ContactsService.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace qp::test {
namespace {

class AddressFieldKeys : public ::testing::Test {
protected:
    // Members are built in declaration order, so `folder` exists before `contacts` is given its
    // "contacts" subfolder, whatever order the initialiser list is written in.
    AddressFieldKeys()
        : contacts(QString::fromStdString((folder.path() / "contacts").string())),
          window(std::make_unique<QWidget>()) {
        std::vector<ContactSuggestion> entries;
        for (const char* name : {"Ann Able", "Ann Baker", "Ann Cole"}) {
            const QString text = QString::fromUtf8(name);
            entries.push_back({text, text.section(' ', 1).toLower() + QStringLiteral("@x.test")});
        }
        contacts.setEntriesForTesting(entries);
        // The layout, the field and `next` are children of the window, so deleting the window
        // through the unique_ptr deletes them too and the raw pointers need no cleanup.
        auto* layout = new QVBoxLayout(window.get());
        field = new AddressField(
            contacts, [this] { return wanted; }, window.get());
        next = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(next);
        // hasFocus() only turns true once the window is shown and active, which can take
        // event-loop turns; hence the show, the activation and the wait of up to five seconds.
        window->show();
        QApplication::setActiveWindow(window.get());
        field->lineEdit()->setFocus();
        EXPECT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus(); }, 5000));
    }
    AddressEdit* edit() const { return field->lineEdit(); }
    // keyClick sends a press and a release to the AddressEdit itself, so its own key handling
    // runs.
    void press(Qt::Key key) { QTest::keyClick(edit(), key); }

    TempDir folder;
    ContactsService contacts;
    bool wanted = true;
    std::unique_ptr<QWidget> window;
    AddressField* field = nullptr;
    QLineEdit* next = nullptr;
};

TEST_F(AddressFieldKeys, ArrowsClampAndReturnOrTabAccept) {
    QTest::keyClicks(edit(), QStringLiteral("ann"));
    ASSERT_EQ(field->suggestions().size(), 3u);
    EXPECT_TRUE(field->suggestionList()->isVisible());
    // Up on the first row stays on row 0, and five Downs over three rows stop at the last, row 2:
    // the highlight is clamped, not wrapped.
    press(Qt::Key_Up);
    EXPECT_EQ(field->highlighted(), 0);
    for (int i = 0; i < 5; ++i) {
        press(Qt::Key_Down);
    }
    EXPECT_EQ(field->highlighted(), 2);
    QTest::keyClicks(edit(), QStringLiteral(" "));
    EXPECT_EQ(field->highlighted(), 0); // typing resets the highlight
    // From row 0 one Down reaches row 1, the second contact; Return replaces the token with its
    // name and address followed by ", " and closes the list.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(edit()->text(), QStringLiteral("Ann Baker <baker@x.test>, "));
    EXPECT_TRUE(field->suggestions().empty());
    EXPECT_FALSE(field->suggestionList()->isVisible());

    // Tab accepts while the list shows; Ann Baker is already in the line.
    QTest::keyClicks(edit(), QStringLiteral("ann"));
    ASSERT_EQ(field->suggestions().size(), 2u);
    // Tab with the list open accepts the highlighted row 0, the first contact, appends it after
    // the earlier one and keeps the focus in the edit.
    press(Qt::Key_Tab);
    EXPECT_EQ(edit()->text(), QStringLiteral("Ann Baker <baker@x.test>, Ann Able <able@x.test>, "));
    EXPECT_TRUE(edit()->hasFocus());
    // Without a list Tab moves the focus on as usual.
    press(Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_TRUE(field->suggestions().empty()); // only the focused field lists
}

TEST_F(AddressFieldKeys, EscapeHidesTheListUntilTheTokenChanges) {
    QTest::keyClicks(edit(), QStringLiteral("an"));
    ASSERT_FALSE(field->suggestions().empty());
    // Escape empties the list for the token "an".
    press(Qt::Key_Escape);
    EXPECT_TRUE(field->suggestions().empty());
    press(Qt::Key_Down); // not handled without a list
    // Adding "n" makes the token "ann", which differs from the dismissed "an", so all three
    // contacts come back.
    QTest::keyClicks(edit(), QStringLiteral("n"));
    EXPECT_EQ(field->suggestions().size(), 3u);
    press(Qt::Key_Backspace);
    EXPECT_TRUE(field->suggestions().empty()); // the dismissed token is back
}

TEST_F(AddressFieldKeys, WithTheToggleOffNothingLoadsOrShows) {
    wanted = false;
    // The folder exists and holds no file, so a status still unknown after typing means no load
    // was begun.
    std::filesystem::create_directories(folder.path() / "contacts");
    ContactsService unloaded(QString::fromStdString((folder.path() / "contacts").string()));
    auto* other = new AddressField(
        unloaded, [] { return false; }, window.get());
    window->layout()->addWidget(other);
    other->lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->lineEdit()->hasFocus(); }, 5000));
    QTest::keyClicks(other->lineEdit(), QStringLiteral("ann"));
    // One event-loop turn lets any load queued by the focus or the typing start before the status
    // is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(unloaded.status(), ContactsService::Status::unknown);
    // The fixture field has contacts in memory, yet with `wanted` now false typing "ann" lists
    // none.
    field->lineEdit()->setFocus();
    QTest::keyClicks(edit(), QStringLiteral("ann"));
    EXPECT_TRUE(field->suggestions().empty());
}

TEST_F(AddressFieldKeys, FocusStartsTheOneLoadAndRowsAcceptOnClick) {
    std::filesystem::create_directories(folder.path() / "book");
    {
        // The temporary stream closes at the end of its statement, so the file is complete before
        // the service is created over the folder.
        std::ofstream(folder.path() / "book" / "a.vcf")
            << "BEGIN:VCARD\nN:Lee;Zoe <zoe@evil.test>;;;\nEMAIL:zoe@x.test\nEND:VCARD\n";
    }
    ContactsService book(QString::fromStdString((folder.path() / "book").string()));
    auto* other = new AddressField(
        book, [] { return true; }, window.get());
    window->layout()->addWidget(other);
    other->lineEdit()->setFocus();
    // Only focus has been given here: the service must reach ready from focusing the field, before
    // any key is typed.
    ASSERT_TRUE(waitUntil([&] { return book.status() == ContactsService::Status::ready; }, 5000));
    QTest::keyClicks(other->lineEdit(), QStringLiteral("zo"));
    ASSERT_EQ(other->suggestions().size(), 1u);
    // The row is the first QFrame under the suggestion list; clicking it accepts the contact and
    // appends ", " as Return does.
    auto* row = other->suggestionList()->findChildren<QFrame*>().value(0);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // The display name is the given name then the family name, wrapped in double quotes because it
    // holds angle brackets, so the only bracketed address outside quotes is the EMAIL value.
    EXPECT_EQ(other->lineEdit()->text(),
              QStringLiteral("\"Zoe <zoe@evil.test> Lee\" <zoe@x.test>, "));
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

// A long line given to the field (Reply All to 60 people) is shown wrapped
// from its first recipient, as tall as a few lines and scrolling beyond; a
// short one keeps the field one line high. A field the user is typing in
// keeps its cursor at the end.
TEST_F(AddressFieldKeys, ALongLineWrapsFromItsStart) {
    // At 420 pixels wide, sixty recipients need far more than maxLines lines.
    window->resize(420, window->height());
    QCoreApplication::processEvents();
    // The one-line height is measured before any text is set and serves as the unit for the height
    // checks below.
    const int oneLine = edit()->height();
    QStringList people;
    for (int i = 0; i < 60; ++i) {
        people << QStringLiteral("Person %1 <person%1@example.test>").arg(i);
    }
    const QString line = people.join(QStringLiteral(", "));
    // The focus is moved away first: the checks below expect a field not being typed in to show
    // the text from its start, with cursor 0 and scroll 0.
    next->setFocus();
    ASSERT_FALSE(edit()->hasFocus());
    field->setText(line);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), line);
    EXPECT_EQ(edit()->cursorPosition(), 0);
    EXPECT_GT(edit()->lineCount(), AddressEdit::maxLines);
    // The height is at least three lines and at most maxLines + 1 lines, so the field grows with
    // the text up to a cap and scrolls past it.
    EXPECT_GE(edit()->height(), oneLine * 3);
    EXPECT_LE(edit()->height(), oneLine * (AddressEdit::maxLines + 1));
    EXPECT_EQ(edit()->verticalScrollBar()->value(), 0);
    // The whole of the first recipient is in sight, at the top.
    const QRect first = edit()->cursorRect();
    EXPECT_TRUE(edit()->viewport()->rect().contains(first)) << first.y();

    edit()->setFocus();
    edit()->end(false);
    field->setText(line + QStringLiteral(", a@b.test"));
    EXPECT_EQ(edit()->cursorPosition(), field->text().size());

    field->setText(QStringLiteral("ann@x.test"));
    QCoreApplication::processEvents();
    // A single address shrinks the field back to exactly the one-line height measured at the
    // start.
    EXPECT_EQ(edit()->lineCount(), 1);
    EXPECT_EQ(edit()->height(), oneLine);
}

// On screen it wraps, but to the keys it is one line: Return makes no line
// break and reaches the window, Tab moves on, a pasted list of lines becomes
// one line.
TEST_F(AddressFieldKeys, ReturnTabAndPasteKeepOneLine) {
    // With suggestions off no list can take Return or Tab, so the keys meet the field's plain
    // handling.
    wanted = false;
    struct ReturnSeen : QObject {
        int count = 0;
        // Counts Return presses that reach the window and returns false so each goes on as usual;
        // a filter on the window sees a key only once the edit has ignored it and Qt has passed it
        // up to the parent.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
                ++count;
            }
            return false;
        }
    } seen;
    window->installEventFilter(&seen);
    QTest::keyClicks(edit(), QStringLiteral("a@x.test"));
    press(Qt::Key_Return);
    QTest::keyClick(edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), QStringLiteral("a@x.test"));
    // Both Return and Shift+Return reached the window, and neither added a line break to the text.
    EXPECT_EQ(seen.count, 2);

    QGuiApplication::clipboard()->setText(QStringLiteral(", b@x.test\nc@x.test\r\n"));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("a@x.test, b@x.test c@x.test "));
    EXPECT_EQ(edit()->lineCount(), 1);

    press(Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("a@x.test, b@x.test c@x.test "));
}

} // namespace
} // namespace qp::test
