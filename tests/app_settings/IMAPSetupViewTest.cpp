/*
 * Drives the IMAP setup window through its real widgets. Each test calls start(), opens a view
 * over the fixture's model and settings commands, types into line edits picked by child order, and
 * checks both the widgets and the view's state(). Sign-in goes through the fixture's gated
 * addIMAPAccount, so a test can inspect the form while the sign-in is suspended and then end it
 * with success or an error. Closing deletes the window, and the QPointer member then turns null,
 * which the tests poll to see that it closed.
 */
#include "app/settings/IMAPSetupView.hpp"

#include "SettingsFixture.hpp"
#include "support/WindowWait.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace qp::test {
namespace {

class IMAPSetupViewTest : public SettingsFixture {
public:
    // Needs start() to have run, because the commands handed to the view are filled in there.
    // WA_DeleteOnClose makes a close delete the view, which nulls the `view` pointer.
    IMAPSetupView* open() {
        view = new IMAPSetupView(*model, settingsCommands);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->show();
        EXPECT_TRUE(waitExposed(*view, 5000));
        return view;
    }
    // Matches a line edit by exact placeholder text or accessible name and returns nullptr when
    // none matches.
    QLineEdit* field(const QString& label) const {
        // Fields in layout order: name, email, password, user name, then per
        // server host and port.
        const auto edits = view->findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits) {
            if (edit->placeholderText() == label || edit->accessibleName() == label) {
                return edit;
            }
        }
        return nullptr;
    }
    // Relies on findChildren returning the line edits in the order given in field(). The fixed
    // indices below (0 to 6) all shift if a line edit is added before them. QList::at does no
    // range check in release builds.
    QLineEdit* at(int index) const { return view->findChildren<QLineEdit*>().at(index); }
    QLineEdit* name() const { return at(0); }
    QLineEdit* email() const { return at(1); }
    QLineEdit* password() const { return at(2); }
    QLineEdit* username() const { return at(3); }
    QLineEdit* imapHost() const { return at(4); }
    QLineEdit* imapPort() const { return at(5); }
    QLineEdit* smtpHost() const { return at(6); }
    // Takes the first combo box as the IMAP security choice.
    QComboBox* imapSecurity() const { return view->findChildren<QComboBox*>().at(0); }
    // Returns nullptr when no button has exactly this text, so a renamed button crashes the
    // caller's ->isEnabled() instead of failing an expectation.
    QPushButton* button(const QString& text) const {
        for (QPushButton* b : view->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    // Focusing and selecting all first makes the typed text replace the field's content instead of
    // being added to it.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Only the address and the password are typed. The address suggestion fills the user name and
    // both hosts, and that is enough to enable Sign In.
    void fill() {
        type(email(), "jo@example.org");
        type(password(), "secret");
    }

    QPointer<IMAPSetupView> view;
};

TEST_F(IMAPSetupViewTest, FreshFormSuggestsServersAsTheAddressIsTyped) {
    start();
    open();
    EXPECT_EQ(view->windowTitle(), "Add IMAP Account");
    EXPECT_EQ(view->width(), IMAPSetupView::formWidth);
    EXPECT_EQ(email()->placeholderText(), "name@example.com");
    EXPECT_EQ(imapHost()->text(), "imap.");
    EXPECT_EQ(imapPort()->text(), "993");
    EXPECT_EQ(imapSecurity()->currentText(), "SSL/TLS");
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(button("Sign In")->isEnabled());
    EXPECT_FALSE(view->findChild<QToolButton*>()->isChecked());

    type(email(), " jo@Example.ORG");
    EXPECT_EQ(imapHost()->text(), "imap.example.org");
    EXPECT_EQ(smtpHost()->text(), "smtp.example.org");
    EXPECT_EQ(username()->text(), "jo@Example.ORG");
    type(password(), "pw");
    EXPECT_TRUE(button("Sign In")->isEnabled());

    // After a user edit of a server field the address no longer moves them.
    view->findChild<QToolButton*>()->click();
    type(username(), "jo");
    type(email(), "other@elsewhere.net");
    EXPECT_EQ(imapHost()->text(), "imap.example.org");
    EXPECT_EQ(username()->text(), "jo");
}

// Tab ends editing of the port field. Traced: "143" is stored, then "abc", "0" and "65536" are
// rejected and the field shows 143 again, and "1143" is accepted.
TEST_F(IMAPSetupViewTest, PortFieldKeepsTheLastAcceptedPort) {
    start();
    open();
    view->findChild<QToolButton*>()->click();
    struct Case {
        QString typed;
        std::int64_t stored;
    };
    const Case cases[] = {{"143", 143}, {"abc", 143}, {"0", 143}, {"65536", 143}, {"1143", 1143}};
    for (const auto& c : cases) {
        type(imapPort(), c.typed);
        // Leaving the field stores a port that parses and shows the accepted
        // one again.
        QTest::keyClick(imapPort(), Qt::Key_Tab);
        EXPECT_EQ(view->state().settings.imapPort, c.stored) << c.typed.toStdString();
        EXPECT_EQ(imapPort()->text(), QString::number(c.stored));
    }
    EXPECT_TRUE(view->state().serversEdited);

    // Passing through the field without typing is no edit.
    IMAPSetupView* other = new IMAPSetupView(*model, settingsCommands);
    // A second, unfocused view checks that tabbing through the port field sets no edit flag. It is
    // shown without WA_DeleteOnClose, so it is deleted by hand; index 5 is its IMAP port field.
    other->show();
    QLineEdit* otherPort = other->findChildren<QLineEdit*>().at(5);
    other->findChild<QToolButton*>()->click();
    otherPort->setFocus();
    QTest::keyClick(otherPort, Qt::Key_Tab);
    EXPECT_FALSE(other->state().serversEdited);
    delete other;

    // Key_Down moves the combo box from SSL/TLS to the next entry, STARTTLS, and the state follows
    // at once.
    imapSecurity()->setFocus();
    QTest::keyClick(imapSecurity(), Qt::Key_Down);
    EXPECT_EQ(view->state().settings.imapSecurity, ConnectionSecurity::startTLS);
}

// Return in the password field submits. The name " Jo\t" reaches the command trimmed to "Jo".
// While the gate holds, Sign In is disabled, the progress bar shows and Cancel stays enabled.
TEST_F(IMAPSetupViewTest, SuccessHandsOverTrimmedEntriesAndClosesTheWindow) {
    start();
    open();
    type(name(), " Jo\t");
    fill();
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return gate.reached; }, 5000));
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].email, "jo@example.org");
    EXPECT_EQ(signIns[0].name, "Jo");
    EXPECT_EQ(signIns[0].password, "secret");
    EXPECT_EQ(signIns[0].settings.imapHost, "imap.example.org");
    EXPECT_FALSE(button("Sign In")->isEnabled());
    EXPECT_TRUE(view->findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(button("Cancel")->isEnabled());

    // Edits while it runs do not reach it.
    type(name(), "Later");
    // The command already holds its arguments, so the later name "Later" is not the one stored.
    // Success closes the window and clears the model's setup account id.
    gate.finish();
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }, 5000));
    ASSERT_EQ(model->accounts().size(), 1u);
    EXPECT_EQ(model->accounts()[0].displayName, "Jo");
    EXPECT_FALSE(model->imapSetupAccountID());
}

TEST_F(IMAPSetupViewTest, FailureShowsTheAlertAndKeepsEveryEntry) {
    start();
    open();
    fill();
    button("Sign In")->click();
    ASSERT_TRUE(waitUntil([&] { return gate.reached; }, 5000));
    // The alert's informative text and state().error must both equal the error's what().
    // Dismissing the alert with its reject-role button clears the error and leaves every entry and
    // a working Sign In.
    const std::string detail = "The server didn't accept the user name or password. Some "
                               "providers (iCloud, Yahoo, Gmail) need an app-specific password.";
    gate.finish(std::make_exception_ptr(MailError::authFailed(detail)));
    QMessageBox* alert = waitForMessageBox("Couldn’t Sign In");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText().toStdString(), MailError::authFailed(detail).what());
    EXPECT_EQ(view->state().error, std::string(MailError::authFailed(detail).what()));
    ASSERT_TRUE(pressButton(*alert, QDialogButtonBox::RejectRole));
    EXPECT_TRUE(waitUntil([&] { return !view->state().error; }, 5000));
    EXPECT_EQ(email()->text(), "jo@example.org");
    EXPECT_EQ(password()->text(), "secret");
    EXPECT_TRUE(model->accounts().empty());
    EXPECT_TRUE(button("Sign In")->isEnabled());
}

TEST_F(IMAPSetupViewTest, CancelWhileSigningInClosesAtOnceAndTheSignInStillAdds) {
    start();
    open();
    fill();
    button("Sign In")->click();
    ASSERT_TRUE(waitUntil([&] { return gate.reached; }, 5000));
    // Escape closes the window while the sign-in is suspended. The fixture's coroutine does not
    // depend on the view, so finishing the gate still adds the account.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }, 5000));
    gate.finish();
    EXPECT_TRUE(waitUntil([&] { return model->accounts().size() == 1; }, 5000));
}

// Each key combination gets a fresh view assigned to `view`. The window is made active first so
// that the shortcut reaches it. Closing this way never signs in, so no account is added.
TEST_F(IMAPSetupViewTest, EscapeAndCtrlWCloseIt) {
    start();
    for (const QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        open();
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(waitActive(*view, 5000));
        fill();
        password()->setFocus();
        QTest::keyClick(password(), keys.key(), keys.keyboardModifiers());
        EXPECT_TRUE(waitUntil([&] { return view.isNull(); }, 5000));
        EXPECT_TRUE(model->accounts().empty());
    }
}

// Setting the model's setup id before opening puts the form in renew mode. The title changes, the
// account's address and servers load with the server section checked, and the empty password keeps
// Sign In disabled.
TEST_F(IMAPSetupViewTest, RenewingLoadsTheAccountAndFollowsTheModelsRequest) {
    addAccount(ProviderKind::imap, "first@example.test");
    const Account second = addAccount(ProviderKind::imap, "second@example.test");
    start();
    model->setImapSetupAccountID(accounts[0].id);
    open();
    EXPECT_EQ(view->windowTitle(), "Sign In Again");
    EXPECT_EQ(email()->text(), "first@example.test");
    EXPECT_EQ(name()->text(), "");
    EXPECT_EQ(imapHost()->text(), "imap.example.test");
    EXPECT_TRUE(view->findChild<QToolButton*>()->isChecked());
    EXPECT_EQ(password()->text(), "");
    EXPECT_FALSE(button("Sign In")->isEnabled());

    // Another account named while open: loaded, password emptied.
    type(password(), "typed");
    // Changing the id while the window is open reloads the fields and empties the password typed
    // before.
    model->setImapSetupAccountID(second.id);
    EXPECT_EQ(email()->text(), "second@example.test");
    EXPECT_EQ(password()->text(), "");

    // A removed account's id: the title says add, the fields stay.
    model->setImapSetupAccountID(UUID::random());
    // An id that matches no account switches the title back to adding but leaves the loaded fields
    // as they are.
    EXPECT_EQ(view->windowTitle(), "Add IMAP Account");
    EXPECT_EQ(email()->text(), "second@example.test");

    // Cancel closes the window and clears the model's setup account id.
    button("Cancel")->click();
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }, 5000));
    EXPECT_FALSE(model->imapSetupAccountID());
}

} // namespace
} // namespace qp::test
