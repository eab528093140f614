/*
 * Opens ComposeWindow instances and checks the Edit menu, header rows, sending, the close
 * question, unsaved changes, attachments, fonts and the format bar, reply focus, suggestion
 * drawing and the inline pictures of a reopened draft. startWith must run first: it adds the
 * accounts, starts the model and creates the contacts service each window gets. open() wires the
 * two ComposeGate members as the window's send and save operations, so a test can hold or fail
 * them and read what was passed. `guard` follows the last window opened and turns null once it is
 * deleted, which closed() waits for.
 */
#include "app/compose/ComposeWindow.hpp"

#include "ComposeGate.hpp"
#include "app/compose/AddressEdit.hpp"
#include "app/compose/AddressField.hpp"
#include "app/compose/AttachmentStrip.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/compose/FormatBar.hpp"
#include "app/model/Preferences.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MessageComposer.hpp"
#include "support/EventLoopWait.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <fstream>

namespace qp::test {
namespace {

class ComposeWindowTest : public WidgetFixture {
protected:
    void startWith(int accountCount) {
        for (int i = 0; i < accountCount; ++i) {
            addAccount(ProviderKind::imap, "me" + std::to_string(i) + "@x.test");
        }
        start();
        // The contacts folder is never created, so no contact is on disk for any window.
        contacts = std::make_unique<ContactsService>(
            QString::fromStdString((folder.path() / "no-contacts").string()));
    }

    ComposeWindow* open(ComposeDraft draft = {}) {
        // A draft left with a default-constructed UUID is given the first account, so tests need
        // not set one.
        if (draft.accountID == UUID{}) {
            draft.accountID = accounts.front().id;
        }
        // The first operation is the send and the second the save. Each captures its gate's
        // address, so assigning a fresh ComposeGate to `saves` between cases resets the recorded
        // calls and the failure without changing what the window holds.
        ComposeActions actions{sends.operation(), saves.operation()};
        auto* window = new ComposeWindow(*model, actions, draft, *contacts);
        window->show();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(waitExposed(*window, 5000));
        // Only the latest window is tracked; an earlier one is forgotten once another opens.
        guard = window;
        return window;
    }

    bool closed() {
        return waitUntil([&] { return guard.isNull(); }, 5000);
    }

    // Closes the window the user's way; the question, if it asks one.
    QMessageBox* requestClose(ComposeWindow& window) {
        // close() can delete the window, so a QPointer checks it is alive before closeQuestion()
        // is read; the processEvents turn lets a question or a queued close happen first.
        QPointer<ComposeWindow> alive(&window);
        window.close();
        QCoreApplication::processEvents();
        return alive ? alive->closeQuestion() : nullptr;
    }

    QMessageBox* alert() {
        // A failure alert has one button, which tells it apart from the close question with its
        // several.
        return qobject_cast<QMessageBox*>(waitForDialog([](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            return box && box->buttons().size() == 1;
        }));
    }

    ComposeGate sends;
    ComposeGate saves;
    std::unique_ptr<ContactsService> contacts;
    QPointer<ComposeWindow> guard;
};

// The Edit menu acts only where it can: in the editor and the text fields as
// their text allows, never on the From menu.
TEST_F(ComposeWindowTest, EditItemsFollowTheFocusedField) {
    // Two accounts, so the From menu is shown and can take the focus.
    startWith(2);
    ComposeWindow* window = open();
    QMenu* edit = nullptr;
    for (QAction* menu : window->menuBar()->actions()) {
        // The menu is found by its title, mnemonic ampersand included.
        if (menu->text() == QStringLiteral("&Edit")) {
            edit = menu->menu();
        }
    }
    ASSERT_NE(edit, nullptr);
    const auto item = [&](const QString& title) -> QAction* {
        for (QAction* action : edit->actions()) {
            if (action->text() == title) {
                return action;
            }
        }
        return nullptr;
    };
    QAction* undo = item(QStringLiteral("Undo"));
    QAction* selectAll = item(QStringLiteral("Select All"));
    ASSERT_TRUE(undo && selectAll);
    ComposeTextEdit* text = window->view().textView();
    text->setFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    // Undo follows the focused editor's own state: off before typing, on after.
    EXPECT_FALSE(undo->isEnabled());
    QTest::keyClicks(text, "Hello");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(selectAll->isEnabled());
    undo->trigger();
    // One Undo removed all five typed characters.
    EXPECT_TRUE(text->toPlainText().isEmpty());
    // The From menu edits nothing: every item is off.
    window->view().fromMenu()->setFocus();
    // processEvents delivers the focus change before the items are read.
    QCoreApplication::processEvents();
    for (QAction* action : edit->actions()) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
}

// Reply All to many: the To and Cc fields both show their recipients from
// the first, wrapped over a few lines, while the caret waits in the text.
TEST_F(ComposeWindowTest, ManyRecipientsWrapFromTheFirstInToAndCc) {
    // One account; the draft alone fills To with 30 recipients and Cc with the other 30.
    startWith(1);
    QStringList people;
    for (int i = 0; i < 60; ++i) {
        people << QStringLiteral("Person %1 <person%1@example.test>").arg(i);
    }
    ComposeDraft draft;
    draft.to = people.mid(0, 30).join(QStringLiteral(", ")).toStdString();
    draft.cc = people.mid(30).join(QStringLiteral(", ")).toStdString();
    draft.subject = "Re: Team lunch";
    ComposeWindow* window = open(draft);
    // At 640 pixels wide, thirty recipients cannot fit on one line.
    window->resize(640, 520);
    // With To already filled the window puts the caret in the body, so both address fields are
    // checked while unfocused.
    ASSERT_TRUE(waitUntil([&] { return window->view().textView()->hasFocus(); }));
    QCoreApplication::processEvents();
    for (const auto which : {ComposeView::Field::to, ComposeView::Field::cc}) {
        AddressEdit* edit = window->view().field(which)->lineEdit();
        EXPECT_EQ(edit->cursorPosition(), 0);
        EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
        EXPECT_GT(edit->lineCount(), 1);
        // More than two line spacings tall: each field grew past a single line.
        EXPECT_GT(edit->height(), edit->fontMetrics().lineSpacing() * 2);
        EXPECT_TRUE(edit->isVisible());
    }
    // Wrapping is only on screen: the Cc text is exactly the joined recipients given in the draft.
    EXPECT_EQ(window->view().field(ComposeView::Field::cc)->text().toStdString(), draft.cc);
}

TEST_F(ComposeWindowTest, HeaderTitleFocusAndTheFromRow) {
    // One account, so the From row stays hidden below.
    startWith(1);
    ComposeWindow* window = open();
    ComposeView& view = window->view();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("New Message"));
    // A new, empty message starts in To.
    EXPECT_TRUE(view.field(ComposeView::Field::to)->lineEdit()->hasFocus());
    // The title mirrors Subject; Qt reads "[*]" in a window title as the modified marker and
    // "[*][*]" as a literal "[*]", so the doubling keeps the typed text visible as typed.
    QTest::keyClicks(view.subjectField(), QStringLiteral("Plans [*]"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Plans [*][*]")); // shown as typed
    view.subjectField()->clear();
    // An empty Subject brings back the default title.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("New Message"));
    EXPECT_FALSE(view.rowVisible(view.fromMenu()->parentWidget()));
    EXPECT_FALSE(view.rowVisible(view.field(ComposeView::Field::bcc)));
    // Bcc is hidden while empty; its action shows the row.
    view.bccAction()->trigger();
    EXPECT_TRUE(view.rowVisible(view.field(ComposeView::Field::bcc)));
    EXPECT_EQ(view.sendAction()->toolTip(), QStringLiteral("Send (Ctrl+Shift+D)"));
    EXPECT_EQ(view.attachAction()->toolTip(), QStringLiteral("Attach Files (Ctrl+Shift+A)"));
}

TEST_F(ComposeWindowTest, TwoAccountsOfferFromAndBccWithTextShowsItsRow) {
    // Two accounts show the From row, and the draft's Bcc text shows the Bcc row without the
    // action.
    startWith(2);
    ComposeDraft reply;
    reply.to = "you@x.test";
    reply.bcc = "hidden@x.test";
    ComposeWindow* window = open(reply);
    ComposeView& view = window->view();
    EXPECT_TRUE(view.rowVisible(view.field(ComposeView::Field::bcc))); // Bcc holds text
    QComboBox* from = view.fromMenu();
    EXPECT_TRUE(view.rowVisible(from->parentWidget()));
    ASSERT_EQ(from->count(), 2);
    EXPECT_EQ(from->itemText(1), QStringLiteral("me1@x.test"));
    from->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the test
    // emits it as that choice would.
    emit from->activated(1);
    EXPECT_EQ(view.draft().accountID, accounts[1].id);
    EXPECT_FALSE(view.hasUnsavedChanges()); // the account is not a change
}

TEST_F(ComposeWindowTest, AFailedSendKeepsTheWindowAndCloseWaitsForTheSend) {
    startWith(1);
    ComposeWindow* window = open();
    ComposeView& view = window->view();
    QTest::keyClicks(view.field(ComposeView::Field::to)->lineEdit(), QStringLiteral("a@x.test"));
    QTest::keyClicks(view.textView(), QStringLiteral("Body text"));
    // Held and set to fail: the send records its call, then waits for open() and throws the given
    // text.
    sends.hold();
    sends.failWith("Please specify at least one recipient.");
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // The send runs as a coroutine, so the test waits until it sits suspended in the gate.
    ASSERT_TRUE(waitUntil([&] { return sends.waiting(); }, 5000));
    EXPECT_TRUE(view.sending());
    // While the send is held, the Send action, the address fields and the editor are all locked.
    EXPECT_FALSE(view.sendAction()->isEnabled());
    EXPECT_FALSE(view.field(ComposeView::Field::to)->isEnabled());
    EXPECT_TRUE(view.textView()->isReadOnly());
    // Closing while the send runs is refused, without a question.
    EXPECT_EQ(requestClose(*window), nullptr);
    EXPECT_FALSE(guard.isNull());
    ASSERT_EQ(sends.calls().size(), 1u);
    EXPECT_EQ(sends.calls()[0].draft.body, "Body text");
    EXPECT_FALSE(sends.calls()[0].html.has_value()); // plain text
    // open() resumes the held send on a later event-loop turn, where it throws; the alert is then
    // waited for.
    sends.open();
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    // Either the text or the title is accepted for the heading, and either text for the message.
    EXPECT_TRUE(box->text().contains(QStringLiteral("Message Not Sent")) ||
                box->windowTitle() == QStringLiteral("Message Not Sent"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Please specify")) ||
                box->text().contains(QStringLiteral("Please specify")));
    // Once the failure is shown the window is editable again and can retry.
    EXPECT_FALSE(view.sending());
    EXPECT_TRUE(view.sendAction()->isEnabled());
    EXPECT_FALSE(view.textView()->isReadOnly());
    ASSERT_TRUE(pressButton(*box, QDialogButtonBox::RejectRole));
    // Dismissing the alert clears the view's error.
    EXPECT_TRUE(waitUntil([&] { return !view.error().has_value(); }, 5000));

    // A send that succeeds closes the window without asking; rich text
    // brings its HTML.
    sends.failWith(std::nullopt);
    // Rich text from here on, so the next send brings HTML that holds the body typed earlier.
    view.richTextAction()->trigger();
    view.send();
    EXPECT_TRUE(closed());
    ASSERT_EQ(sends.calls().size(), 2u);
    ASSERT_TRUE(sends.calls()[1].html.has_value());
    EXPECT_NE(sends.calls()[1].html->find("Body text"), std::string::npos);
}

TEST_F(ComposeWindowTest, CloseGuardAnswers) {
    startWith(1);
    const struct {
        const char* name;
        QMessageBox::ButtonRole role;
        bool saveFails;
        bool closes;
        std::size_t saves;
    } cases[] = {
        {"Cancel", QMessageBox::RejectRole, false, false, 0},
        {"Don't Save", QMessageBox::DestructiveRole, false, true, 0},
        {"Save", QMessageBox::AcceptRole, false, true, 1},
        {"Save failing", QMessageBox::AcceptRole, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the recorded saves and the failure setting for this case.
        saves = ComposeGate();
        saves.failWith(c.saveFails ? std::optional<std::string>("Mailbox is full.") : std::nullopt);
        ComposeWindow* window = open();
        // Typing in Subject is a change, so closing asks the question.
        QTest::keyClicks(window->view().subjectField(), QStringLiteral("Changed"));
        QMessageBox* question = requestClose(*window);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), ComposeWindow::saveQuestion);
        EXPECT_EQ(question->informativeText(), ComposeWindow::saveExplanation);
        // Window-modal: the question blocks only this compose window.
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        // QMessageBox::ButtonRole and QDialogButtonBox::ButtonRole share their values, so the cast
        // hands the same role to pressButton.
        ASSERT_TRUE(pressButton(*question, static_cast<QDialogButtonBox::ButtonRole>(c.role)));
        if (c.closes) {
            EXPECT_TRUE(closed());
        } else if (c.saveFails) {
            // The save failed: an alert names it and the window stays open.
            QMessageBox* box = alert();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->windowTitle() == QStringLiteral("Draft Not Saved") ||
                        box->text().contains(QStringLiteral("Draft Not Saved")));
            pressButton(*box, QDialogButtonBox::RejectRole);
            // Asked again on the next close.
            EXPECT_TRUE(waitUntil([&] { return window->closeQuestion() == nullptr; }, 5000));
            QMessageBox* again = requestClose(*window);
            ASSERT_NE(again, nullptr);
            pressButton(*again, QDialogButtonBox::DestructiveRole);
            EXPECT_TRUE(closed());
        } else {
            // Cancel: after events run the window is still there with its subject, and finish() is
            // needed to close it.
            QCoreApplication::processEvents();
            EXPECT_FALSE(guard.isNull());
            EXPECT_EQ(window->view().draft().subject, "Changed");
            window->view().closeState().finish();
            EXPECT_TRUE(closed());
        }
        // Only Save presses call save, once, with the subject typed.
        EXPECT_EQ(saves.calls().size(), c.saves);
        if (c.saves > 0) {
            EXPECT_EQ(saves.calls()[0].draft.subject, "Changed");
        }
    }
}

TEST_F(ComposeWindowTest, WhatCountsAsUnsavedChanges) {
    // Two accounts so the From case can choose the second; every case starts from a body of
    // "Hello".
    startWith(2);
    const auto file = folder.path() / "a.txt";
    std::ofstream(file) << "attached";
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    const struct {
        const char* name;
        std::function<void(ComposeView&)> edit;
        bool changed;
    } cases[] = {
        {"nothing", [](ComposeView&) {}, false},
        {"typed and deleted back",
         [](ComposeView& v) {
             // Two characters typed and both deleted: the body is "Hello" again, and that counts
             // as no change.
             QTest::keyClicks(v.textView(), QStringLiteral("xy"));
             QTest::keyClick(v.textView(), Qt::Key_Backspace);
             QTest::keyClick(v.textView(), Qt::Key_Backspace);
         },
         false},
        {"From and Format only",
         [&](ComposeView& v) {
             // Choosing another sender and switching to rich text are, on their own, no change.
             v.fromMenu()->setCurrentIndex(1);
             emit v.fromMenu()->activated(1);
             v.richTextAction()->trigger();
         },
         false},
        {"attachment added and removed",
         [&](ComposeView& v) {
             // An attachment added and then removed by its id leaves nothing changed.
             v.addFiles({url});
             v.removeAttachment(v.draft().attachments.at(0).id);
         },
         false},
        {"attachment added", [&](ComposeView& v) { v.addFiles({url}); }, true},
        {"body typed", [](ComposeView& v) { QTest::keyClicks(v.textView(), QStringLiteral("x")); },
         true},
        {"cc typed",
         [](ComposeView& v) {
             QTest::keyClicks(v.field(ComposeView::Field::cc)->lineEdit(), QStringLiteral("c"));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComposeDraft draft;
        draft.body = "Hello";
        ComposeWindow* window = open(draft);
        c.edit(window->view());
        EXPECT_EQ(window->view().hasUnsavedChanges(), c.changed);
        QMessageBox* question = requestClose(*window);
        // The close asks exactly when a change is reported.
        EXPECT_EQ(question != nullptr, c.changed);
        if (question) {
            // Don't Save ends each asking case so the window closes before the next case opens
            // one.
            pressButton(*question, QDialogButtonBox::DestructiveRole);
        }
        EXPECT_TRUE(closed());
    }
}

TEST_F(ComposeWindowTest, AttachmentStripFollowsTheDraftAndRefusalsAreNamed) {
    startWith(1);
    std::filesystem::create_directories(folder.path() / "Photos");
    const auto file = folder.path() / "report.pdf";
    // report.pdf is a real file and Photos a directory, so one attaches and the other is refused.
    std::ofstream(file) << "%PDF-1.4";
    ComposeWindow* window = open();
    ComposeView& view = window->view();
    EXPECT_FALSE(view.attachmentStrip()->isVisible());
    view.addFiles(
        {QUrl::fromLocalFile(QString::fromStdString(file.string())),
         QUrl::fromLocalFile(QString::fromStdString((folder.path() / "Photos").string()))});
    ASSERT_EQ(view.draft().attachments.size(), 1u);
    EXPECT_EQ(view.draft().attachments[0].mimeType, "application/pdf");
    EXPECT_TRUE(view.attachmentStrip()->isVisible());
    // The refusal is kept as the view's error and also shown in an alert.
    ASSERT_TRUE(view.error().has_value());
    EXPECT_EQ(view.error()->title, QStringLiteral("Some Files Weren’t Attached"));
    EXPECT_EQ(view.error()->text,
              QStringLiteral("Couldn't attach Photos. Only files can be attached, up to 26.2 MB "
                             "in total."));
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr);
    pressButton(*box, QDialogButtonBox::RejectRole);
    // The strip's first tool button is the chip's remove button.
    auto* remove = view.attachmentStrip()->findChild<QToolButton*>();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove Attachment"));
    QTest::mouseClick(remove, Qt::LeftButton);
    // Removing the only attachment empties the draft's list and hides the strip again.
    EXPECT_TRUE(view.draft().attachments.empty());
    EXPECT_FALSE(view.attachmentStrip()->isVisible());
}

TEST_F(ComposeWindowTest, ComposeFontAndFormatBarFollowTheSettings) {
    startWith(1);
    const struct {
        double stored;
        int pixels;
    } sizes[] = {{7.5, 13}, {8, 8}, {48, 48}, {49, 13}};
    // Stored sizes from 8 to 48 are used as pixel sizes; 7.5 and 49 lie outside that range and
    // give 13.
    for (const auto& s : sizes) {
        preferences->setValue(QStringLiteral("composeFontSize"), s.stored);
        ComposeWindow* window = open();
        EXPECT_EQ(window->view().composeFont().pixelSize(), s.pixels) << s.stored;
        window->view().closeState().finish();
        EXPECT_TRUE(closed());
    }
    // A family the system lacks is not used as given.
    preferences->setValue(QStringLiteral("composeFontFamily"), QStringLiteral("No Such Family"));
    ComposeWindow* window = open();
    ComposeView& view = window->view();
    EXPECT_NE(view.composeFont().family(), QStringLiteral("No Such Family"));
    EXPECT_FALSE(view.formatBar()->isVisible());
    // The Format menu's first item is off for plain text and on for rich text.
    EXPECT_FALSE(window->menu(QStringLiteral("Format"))->actions().front()->isEnabled());
    view.richTextAction()->trigger();
    EXPECT_TRUE(view.formatBar()->isVisible());
    EXPECT_TRUE(window->menu(QStringLiteral("Format"))->actions().front()->isEnabled());
    QToolButton* size = view.formatBar()->button(QStringLiteral("Default Size"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->toolTip(), QStringLiteral("Default Size (100%)"));
    EXPECT_EQ(view.formatBar()->button(QStringLiteral("Fonts"))->toolTip(),
              QStringLiteral("Show Fonts (Ctrl+T)"));
    // Bold from the bar with the focus in Subject goes to the editor.
    QTest::keyClicks(view.textView(), QStringLiteral("word"));
    // The whole word is selected in the editor, then the focus moves to Subject before Bold is
    // clicked.
    view.textView()->selectAll();
    view.subjectField()->setFocus();
    QTest::mouseClick(view.formatBar()->button(QStringLiteral("Bold")), Qt::LeftButton);
    EXPECT_TRUE(view.textView()->hasFocus());
    QTextCursor cursor(view.textView()->document());
    // Position 2 reads the format of the character before it, "o", which is inside the selection.
    cursor.setPosition(2);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    // Colors opens this window's non-modal chooser.
    QTest::mouseClick(view.formatBar()->button(QStringLiteral("Colors")), Qt::LeftButton);
    ASSERT_NE(view.formatBar()->colorDialog(), nullptr);
    EXPECT_FALSE(view.formatBar()->colorDialog()->isModal());
    // Choosing a colour in the open chooser colours the selection at once, with no button pressed.
    view.formatBar()->colorDialog()->setCurrentColor(Qt::red);
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::red));
    // To plain text: the bar goes, the characters stay.
    view.plainTextAction()->trigger();
    EXPECT_FALSE(view.formatBar()->isVisible());
    EXPECT_EQ(view.editorText(), QStringLiteral("word"));
}

TEST_F(ComposeWindowTest, AReplyStartsInTheBodyAboveTheQuote) {
    startWith(1);
    ComposeDraft reply;
    reply.to = "Ann <ann@x.test>";
    reply.subject = "Re: Lunch";
    // The body opens with two empty lines before the quote, so position 0 is the line above it.
    reply.body = "\n\nOn 1 July, Ann <ann@x.test> wrote:\n> Noon?";
    ComposeWindow* window = open(reply);
    ComposeView& view = window->view();
    ASSERT_TRUE(waitUntil([&] { return view.textView()->hasFocus(); }, 5000));
    EXPECT_EQ(view.textView()->textCursor().position(), 0);
    // What the user types first is the reply, not part of the address.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Noon is fine."));
    EXPECT_EQ(view.draft().to, "Ann <ann@x.test>");
    // Typed at position 0, the reply comes before the two empty lines and the quote.
    EXPECT_TRUE(view.editorText().startsWith(QStringLiteral("Noon is fine.\n\nOn 1 July")))
        << view.editorText().toStdString();
}

TEST_F(ComposeWindowTest, AttachWithTheWidgetDialogByKeyboard) {
    startWith(1);
    // Qt's own file dialog instead of the platform's, so its file name field can be found and
    // typed into.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const QByteArray savedHome = qgetenv("HOME");
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home / "Papers");
    // HOME points into the temporary folder, so the first chooser opens there.
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    const auto file = home / "Papers" / "notes.txt";
    std::ofstream(file) << "my notes";
    ComposeWindow* window = open();
    ComposeView& view = window->view();
    // Triggers Attach and waits for the file dialog it opens.
    const auto chooser = [&] {
        view.attachAction()->trigger();
        return qobject_cast<QFileDialog*>(
            waitForDialog([](QDialog* d) { return qobject_cast<QFileDialog*>(d) != nullptr; }));
    };
    QPointer<QFileDialog> dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(QString::fromStdString(home.string())).canonicalFilePath());
    // Qt's own dialog, as under Xvfb or without a desktop portal.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->isVisible());
    QApplication::setActiveWindow(dialog);
    name->setFocus();
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }, 5000));
    // A full path typed into the name field, then Return, chooses the file.
    QTest::keyClicks(name, QString::fromStdString(file.string()));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view.draft().attachments.empty(); }, 5000));
    EXPECT_EQ(view.draft().attachments[0].filename, "notes.txt");
    // The attachment holds the file's name and its exact bytes.
    EXPECT_EQ(view.draft().attachments[0].data, "my notes");
    // A chosen dialog goes away by itself.
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 5000));

    // The next chooser starts where the last file came from, and Escape
    // attaches nothing.
    dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(QString::fromStdString((home / "Papers").string())).canonicalFilePath());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 5000));
    // Escape closed the chooser and the earlier attachment is still the only one.
    EXPECT_EQ(view.draft().attachments.size(), 1u);
    // The attribute and HOME are put back for the tests that follow in this process.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    qputenv("HOME", savedHome);
}

// Bodies that the editor rewrites as it takes them in: an untouched window
// asks nothing on close, and no-break spaces are sent as they were.
TEST_F(ComposeWindowTest, UneditedBodiesAreNoChangeAndNoBreakSpacesAreSent) {
    startWith(1);
    const QString nbsp(QChar(0x00A0));
    // Each case pairs a body that the editor rewrites when it takes it in with the body a save
    // must carry: CRLF, a lone CR and U+2028 all become "\n", while U+00A0 stays as it is.
    const struct {
        const char* name;
        QString body;
        bool rich;
        QString sent;
    } cases[] = {
        {"CRLF", QStringLiteral("Hello\r\nWorld\r\n"), false, QStringLiteral("Hello\nWorld\n")},
        {"no-break space", QStringLiteral("10") + nbsp + QStringLiteral("km"), false,
         QStringLiteral("10") + nbsp + QStringLiteral("km")},
        {"no-break space, rich", QStringLiteral("10") + nbsp + QStringLiteral("km\r\nx"), true,
         QStringLiteral("10") + nbsp + QStringLiteral("km\nx")},
        {"lone CR", QStringLiteral("one\rtwo"), false, QStringLiteral("one\ntwo")},
        {"line separator", QStringLiteral("one") + QChar(0x2028) + QStringLiteral("two"), false,
         QStringLiteral("one\ntwo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh save gate per case, so calls()[0] is this case's save.
        saves = ComposeGate();
        ComposeDraft draft;
        draft.to = "a@x.test";
        draft.body = c.body.toStdString();
        draft.isRichText = c.rich;
        ComposeWindow* window = open(draft);
        ComposeView& view = window->view();
        // Opening such a body is not an edit, even though the editor's text differs from the
        // draft's.
        EXPECT_FALSE(view.hasUnsavedChanges());
        // saveDraft is run to its end and returns true; its one recorded call holds the body as
        // sent.
        EXPECT_TRUE(QCoro::waitFor(view.saveDraft()));
        ASSERT_EQ(saves.calls().size(), 1u);
        EXPECT_EQ(QString::fromStdString(saves.calls()[0].draft.body), c.sent);
        // A real edit still counts.
        QTest::keyClicks(view.textView(), QStringLiteral("!"));
        EXPECT_TRUE(view.hasUnsavedChanges());
        QTest::keyClick(view.textView(), Qt::Key_Backspace);
        // Typed and deleted back, the body is unchanged again, so closing asks nothing.
        EXPECT_EQ(requestClose(*window), nullptr);
        EXPECT_TRUE(closed());
    }
}

TEST_F(ComposeWindowTest, TheHighlightedSuggestionIsDrawn) {
    startWith(1);
    contacts->setEntriesForTesting({{QStringLiteral("Ann Able"), QStringLiteral("ann@x.test")},
                                    {QStringLiteral("Ann Baker"), QStringLiteral("baker@x.test")}});
    ComposeWindow* window = open();
    AddressField* to = window->view().field(ComposeView::Field::to);
    ASSERT_TRUE(waitUntil([&] { return to->lineEdit()->hasFocus(); }, 5000));
    QTest::keyClicks(to->lineEdit(), QStringLiteral("ann"));
    ASSERT_EQ(to->suggestions().size(), 2u);
    QCoreApplication::processEvents();
    QList<QFrame*> rows;
    // Only direct, visible QFrame children count as rows; others under the list are skipped.
    for (QFrame* row :
         to->suggestionList()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row->isVisible()) {
            rows.append(row);
        }
    }
    ASSERT_EQ(rows.size(), 2);
    // The highlight colour is read from the row's own palette, the one it paints with.
    const QColor highlight = rows[0]->palette().color(QPalette::Highlight);
    // The colour drawn at the row's left edge, beside its text.
    const auto drawn = [&](QFrame* row) {
        const QImage image = window->grab().toImage();
        // mapTo gives logical pixels while grab() gives device pixels, so the point is scaled by
        // the ratio before the read.
        const QPoint at = row->mapTo(window, QPoint(3, row->height() / 2));
        return QColor(image.pixel(at * window->devicePixelRatio()));
    };
    // Row 0 is highlighted when the list opens.
    EXPECT_EQ(drawn(rows[0]), highlight);
    EXPECT_NE(drawn(rows[1]), highlight);
    // Down moves the highlight, and its colour, to row 1.
    QTest::keyClick(to->lineEdit(), Qt::Key_Down);
    EXPECT_NE(drawn(rows[0]), highlight);
    EXPECT_EQ(drawn(rows[1]), highlight);
}

// A reopened draft shows its own pictures from memory and saves them again
// as they were; remote and file: images are dropped.
TEST_F(ComposeWindowTest, AReopenedDraftKeepsItsInlinePictures) {
    startWith(1);
    // Encodes a 24 by 24 square of one colour as PNG bytes.
    const auto png = [](QColor colour) {
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // A multipart/related draft whose HTML shows two pictures by cid, one written with "%40" for
    // "@", beside a remote and a file: image; the red part names a file and the blue one does not.
    const std::string source =
        "From: me0@x.test\r\nTo: ann@x.test\r\nSubject: Pictures\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n"
        "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>Look <img src=\"cid:red@x.test\"> and <img src=\"https://remote.example/a.png\">"
        "<img src=\"file:///etc/hostname\"> <img src=\"cid:blue%40x.test\"></p>\r\n"
        "--r\r\nContent-Type: image/png; name=\"red.png\"\r\nContent-ID: <red@x.test>\r\n"
        "Content-Disposition: inline; filename=\"red.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        png(Qt::red).toBase64().toStdString() +
        "\r\n--r\r\nContent-Type: image/png\r\nContent-ID: <blue@x.test>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        png(Qt::blue).toBase64().toStdString() + "\r\n--r--\r\n";
    // The parser finds both cid parts as inline images; they are the reference for what is saved
    // later.
    const std::vector<MailAttachment> pictures = MIMEParser::parse(source).inlineImages();
    ASSERT_EQ(pictures.size(), 2u);
    // The scripted provider holds the source as draft "d1", and editDraft turns it into a compose
    // seed.
    scripted(accounts.front()).setRawMessage("d1", source);
    await(model->editDraft(ScriptedMailProvider::summary(accounts.front().id, "d1")));
    ASSERT_TRUE(model->pendingCompose());
    const ComposeDraft draft = model->composeSeeds().at(*model->pendingCompose());
    EXPECT_TRUE(draft.attachments.empty()) << "pictures are not listed as files";

    // Saves go through the model here, not a gate, so the provider records the built message for
    // reading back.
    ComposeActions actions{sends.operation(),
                           [this](ComposeDraft d, std::optional<std::string> html) {
                               return model->saveDraft(std::move(d), std::move(html));
                           }};
    auto* window = new ComposeWindow(*model, actions, draft, *contacts);
    window->resize(700, 500);
    window->show();
    ASSERT_TRUE(waitExposed(*window, 5000));
    guard = window;
    ComposeView& view = window->view();
    // Only the two cid pictures are image sources, the "%40" read as "@"; the remote and file:
    // images are gone.
    EXPECT_EQ(view.textView()->imageSources(),
              (QList<QUrl>{QUrl(QStringLiteral("cid:red@x.test")),
                           QUrl(QStringLiteral("cid:blue@x.test"))}));
    // Drawn: both colours fill a picture's worth of pixels.
    const QImage shown = view.textView()->viewport()->grab().toImage();
    int red = 0;
    int blue = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            red += pixel == qRgb(255, 0, 0);
            blue += pixel == qRgb(0, 0, 255);
        }
    }
    EXPECT_GE(red, 24 * 24);
    EXPECT_GE(blue, 24 * 24);
    // Showing the pictures is not an edit.
    EXPECT_FALSE(view.hasUnsavedChanges());

    ASSERT_TRUE(QCoro::waitFor(view.saveDraft()));
    const auto call = scripted(accounts.front()).lastCall(ScriptedMailProvider::Op::saveDraft);
    ASSERT_TRUE(call && call->message);
    // The save is recorded against draft "d1".
    EXPECT_EQ(call->draftID, "d1");
    // The saved message is built and parsed again, so it is checked as a reader would receive it.
    const ParsedMessage saved = MIMEParser::parse(MessageComposer::build(*call->message, Date{}));
    ASSERT_TRUE(saved.htmlBody);
    EXPECT_EQ(saved.htmlBody->find("remote.example"), std::string::npos);
    EXPECT_EQ(saved.htmlBody->find("file:"), std::string::npos);
    EXPECT_TRUE(saved.visibleAttachments().empty());
    const std::vector<MailAttachment> kept = saved.inlineImages();
    ASSERT_EQ(kept.size(), 2u);
    // Each picture keeps its Content-ID, type and bytes, in the same order, and the HTML still
    // points at it by cid.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].contentID, pictures[i].contentID);
        EXPECT_EQ(kept[i].mimeType, pictures[i].mimeType);
        EXPECT_TRUE(kept[i].data == pictures[i].data) << "picture " << i;
        EXPECT_NE(saved.htmlBody->find("cid:" + *kept[i].contentID), std::string::npos);
    }

    // A picture deleted in the editor is not saved again.
    QTextCursor cursor(view.textView()->document());
    cursor.movePosition(QTextCursor::End);
    // End, then one character back, selects the last object in the document, the blue picture.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ASSERT_TRUE(QCoro::waitFor(view.saveDraft()));
    const auto again = scripted(accounts.front()).lastCall(ScriptedMailProvider::Op::saveDraft);
    ASSERT_TRUE(again && again->message);
    // Only the red picture is left to save.
    ASSERT_EQ(again->message->inlineParts.size(), 1u);
    EXPECT_EQ(again->message->inlineParts[0].contentID, "red@x.test");
    window->view().closeState().finish();
}

} // namespace
} // namespace qp::test
