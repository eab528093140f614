/*
 * Tests the accounts tab of settings by building an AccountsSettingsView over the fixture's model,
 * settings commands and window opener, then using its list, nickname field, remove button and row
 * drag-and-drop as a user would. The helpers find widgets by type, accessible name or form label,
 * so each test can compare what the view shows with what the model holds. start() has to run
 * before open(), because the view is built over *model. Button clicks and drops are checked
 * through the fixture's `renewed` and `moves` records and through the model's account list.
 */
#include "SettingsFixture.hpp"
#include "app/settings/AccountListModel.hpp"
#include "app/settings/AccountsSettingsView.hpp"
#include "storage/KeychainError.hpp"
#include "support/WindowWait.hpp"

#include <QFormLayout>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace qp::test {
namespace {

class AccountsSettingsTest : public SettingsFixture {
public:
    // Shows the view and waits up to 5 s for it to be exposed, so the key and mouse events sent
    // later reach a visible window.
    AccountsSettingsView* open() {
        view = new AccountsSettingsView(*model, settingsCommands, commands, windows->opener());
        view->show();
        EXPECT_TRUE(waitExposed(*view, 5000));
        return view;
    }
    // Each finder takes the first child of its type, so it relies on the view holding one list and
    // one line edit, the nickname field.
    QListView* list() const { return view->findChild<QListView*>(); }
    QLineEdit* description() const { return view->findChild<QLineEdit*>(); }
    // Matched by accessible name rather than text; returns null when no tool button has that name.
    QToolButton* removeButton() const {
        for (QToolButton* b : view->findChildren<QToolButton*>()) {
            if (b->accessibleName() == "Remove Account") {
                return b;
            }
        }
        return nullptr;
    }
    // Reads through the list's own model at column 0; AccountListModel::SecondLineRole gives the
    // smaller line under the name.
    QString rowText(int row, int role = Qt::DisplayRole) const {
        return list()->model()->index(row, 0).data(role).toString();
    }
    // The value shown in the detail form's row `label`; empty when hidden.
    QString value(const QString& label) const {
        // Walks the form row by row and matches the label's text; only a QLabel field gives text,
        // so any other kind of field reads as empty.
        auto* form = view->findChild<QFormLayout*>();
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            auto* name = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            if (name && name->text() == label) {
                // A hidden label means the row does not apply to the selected account's kind, as
                // with Incoming for a Google account.
                if (!name->isVisible()) {
                    return {};
                }
                auto* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
                if (auto* text = qobject_cast<QLabel*>(field)) {
                    return text->text();
                }
            }
        }
        return {};
    }
    QString placeholderText() const {
        // The stack's current page is a QLabel only when no account detail is shown; over the
        // detail form the cast gives null and this returns empty.
        auto* stack = view->findChild<QStackedWidget*>();
        auto* label = qobject_cast<QLabel*>(stack->currentWidget());
        return label ? label->text() : QString();
    }
    // The first push button, whose text changes between the password editor and sign-in again
    // depending on the account's kind and state.
    QPushButton* renewButton() const { return view->findChild<QPushButton*>(); }

    // A QPointer becomes null when the view is deleted, so a test can tell that the view has gone.
    QPointer<AccountsSettingsView> view;
};

TEST_F(AccountsSettingsTest, ShowsTheFirstAccountAndTheFactsOfEachKind) {
    const Account imap = addAccount(ProviderKind::imap, "jo@example.test");
    const Account google = addAccount(ProviderKind::google, "g@gmail.test");
    start();
    // Marked before open(), so the Google row's status is already "Sign-in required" when it is
    // selected.
    model->insertNeedsReauth(google.id);
    open();
    ASSERT_EQ(view->selectedID(), imap.id);
    EXPECT_EQ(list()->currentIndex().row(), 0);
    EXPECT_EQ(value("Email"), "jo@example.test");
    EXPECT_EQ(value("Provider"), "IMAP");
    EXPECT_EQ(value("Status"), "Signed in");
    EXPECT_EQ(value("Credentials"), "Stored in the system keyring");
    EXPECT_EQ(value("Incoming"), "imap.example.test:993 (SSL/TLS)");
    EXPECT_EQ(value("Outgoing"), "smtp.example.test:465 (SSL/TLS)");
    EXPECT_EQ(value("Name"), "");
    EXPECT_EQ(renewButton()->text(), "Edit Settings / Password…");
    EXPECT_EQ(description()->placeholderText(), "jo@example.test");

    list()->setCurrentIndex(list()->model()->index(1, 0));
    EXPECT_EQ(view->selectedID(), google.id);
    EXPECT_EQ(value("Status"), "Sign-in required");
    // Google accounts show no server rows, so the hidden label makes value() return empty.
    EXPECT_EQ(value("Incoming"), "");
    EXPECT_EQ(renewButton()->text(), "Sign In Again…");
    renewButton()->click();
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(renewed[0], google.id);

    // The status follows the model while the row stays selected, with no reselection.
    model->removeNeedsReauth(google.id);
    EXPECT_EQ(value("Status"), "Signed in");
    // The button stays disabled while a sign-in is running.
    model->setSigningIn(true);
    EXPECT_FALSE(renewButton()->isEnabled());
}

// A keyring that can't give the account's secrets is no lost sign-in: the
// status says what the keyring keeps, as the sidebar's note does.
TEST_F(AccountsSettingsTest, StatusNamesTheKeyringThatKeepsTheAccountsSecrets) {
    const Account imap = addAccount(ProviderKind::imap, "jo@example.test");
    const Account google = addAccount(ProviderKind::google, "g@gmail.test");
    start();
    open();
    EXPECT_EQ(value("Status"), "Signed in");

    // A locked keyring goes into keyringProblems and not into needsReauth, so the status shows the
    // keyring's text instead of "Sign-in required".
    model->handleError(std::make_exception_ptr(KeychainError(KeychainError::locked)), imap.id);
    EXPECT_FALSE(model->needsReauth().contains(imap.id));
    EXPECT_EQ(value("Status").toStdString(), model->keyringProblems().at(imap.id).text);
    EXPECT_TRUE(value("Status").startsWith(
        "The keyring is locked, so Quillpost can't read the password for jo@example.test."))
        << value("Status").toStdString();

    model->handleError(std::make_exception_ptr(KeychainError(KeychainError::notAvailable)),
                       google.id);
    list()->setCurrentIndex(list()->model()->index(1, 0));
    EXPECT_TRUE(value("Status").startsWith(
        "No keyring service is running, so Quillpost can't read the sign-in for g@gmail.test."))
        << value("Status").toStdString();

    // The problems are kept per account: going back to the first row shows its own text again.
    list()->setCurrentIndex(list()->model()->index(0, 0));
    EXPECT_EQ(value("Status").toStdString(), model->keyringProblems().at(imap.id).text);
}

TEST_F(AccountsSettingsTest, DescriptionStoresTrimmedNicknamesWithoutOverwritingTyping) {
    const Account account = addAccount(ProviderKind::imap, "jo@example.test");
    start();
    open();
    description()->setFocus();
    // Each keystroke is stored, so the model already holds the trimmed "Work" while the field
    // still shows the trailing space.
    QTest::keyClicks(description(), "Work ");
    // The field keeps what is typed; the model holds the trimmed nickname.
    EXPECT_EQ(description()->text(), "Work ");
    EXPECT_EQ(model->accounts()[0].nickname, "Work");
    EXPECT_EQ(rowText(0), "Work");
    EXPECT_EQ(rowText(0, AccountListModel::SecondLineRole), "jo@example.test \u00B7 IMAP");

    description()->selectAll();
    // Whitespace alone trims to nothing and clears the nickname; the row falls back to the email,
    // and the second line drops the email it would repeat.
    QTest::keyClicks(description(), "   ");
    EXPECT_EQ(model->accounts()[0].nickname, std::nullopt);
    EXPECT_EQ(rowText(0), "jo@example.test");
    EXPECT_EQ(rowText(0, AccountListModel::SecondLineRole), "IMAP");

    // A change from elsewhere shows once the field is not being edited.
    list()->setFocus();
    settingsCommands.setNickname("Home", account.id);
    EXPECT_EQ(description()->text(), "Home");
}

TEST_F(AccountsSettingsTest, RemovalConfirmsThenSelectsTheFirstLeft) {
    addAccount(ProviderKind::imap, "a@example.test");
    addAccount(ProviderKind::google, "b@example.test");
    start();
    open();
    list()->setCurrentIndex(list()->model()->index(1, 0));

    // Cancel keeps the account and the selection.
    removeButton()->click();
    QMessageBox* box = waitForMessageBox("Remove b@example.test?");
    ASSERT_NE(box, nullptr);
    // RejectRole is Cancel: both accounts stay and b stays selected.
    ASSERT_TRUE(pressButton(*box, QDialogButtonBox::RejectRole));
    EXPECT_EQ(model->accounts().size(), 2u);
    EXPECT_EQ(view->selectedID(), model->accounts()[1].id);

    removeButton()->click();
    box = waitForMessageBox("Remove b@example.test?");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pressButton(*box, QDialogButtonBox::DestructiveRole));
    ASSERT_EQ(model->accounts().size(), 1u);
    EXPECT_EQ(view->selectedID(), model->accounts()[0].id);

    // Called directly, it removes at once with no message box, which leaves the list empty and
    // gives the empty-list placeholder.
    view->removeSelected();
    EXPECT_TRUE(model->accounts().empty());
    EXPECT_EQ(view->selectedID(), std::nullopt);
    EXPECT_EQ(placeholderText(), "Click + to add an account.");
    EXPECT_FALSE(removeButton()->isEnabled());
}

TEST_F(AccountsSettingsTest, AnAccountRemovedElsewhereLeavesNoSelectionShown) {
    addAccount(ProviderKind::imap, "a@example.test");
    addAccount(ProviderKind::imap, "b@example.test");
    start();
    open();
    settingsCommands.removeAccount(model->accounts()[0]);
    // One account is left, so the placeholder asks for a selection instead of asking for an
    // account to be added.
    EXPECT_EQ(placeholderText(), "Select an account.");
    EXPECT_FALSE(removeButton()->isEnabled());
}

TEST_F(AccountsSettingsTest, DraggedRowsMoveThroughTheModelAndKeepTheSelection) {
    addAccount(ProviderKind::imap, "a@example.test");
    addAccount(ProviderKind::imap, "b@example.test");
    addAccount(ProviderKind::imap, "c@example.test");
    start();
    open();
    list()->setCurrentIndex(list()->model()->index(2, 0));
    const UUID dragged = model->accounts()[2].id;
    QAbstractItemModel* rows = list()->model();
    std::unique_ptr<QMimeData> data(rows->mimeData({rows->index(2, 0)}));
    // The drop returns false even though the move goes through the model as one recorded move of
    // row {2} to 0; the order becomes c, a, b.
    EXPECT_FALSE(rows->dropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, std::set<std::size_t>{2});
    EXPECT_EQ(moves[0].second, 0u);
    EXPECT_EQ(model->accounts()[0].id, dragged);
    EXPECT_EQ(rowText(0), "c@example.test");
    EXPECT_EQ(view->selectedID(), dragged);
    EXPECT_EQ(list()->currentIndex().row(), 0);

    // Dropped on a row: before it. Foreign data: nothing.
    data.reset(rows->mimeData({rows->index(0, 0)}));
    // Row -1 with a parent row means a drop onto that row: moving c onto b records destination 2,
    // giving a, c, b.
    rows->dropMimeData(data.get(), Qt::MoveAction, -1, 0, rows->index(2, 0));
    EXPECT_EQ(moves.back().second, 2u);
    QMimeData foreign;
    foreign.setText("1");
    // Plain text is not this model's row data, so the drop is refused and no move is recorded.
    EXPECT_FALSE(rows->dropMimeData(&foreign, Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(moves.size(), 2u);

    // The list view's own internal move goes row by row through moveRow.
    ASSERT_EQ(model->accounts()[1].id, dragged);
    // Destination 3 in a three-row list means after the last row: a, c, b becomes a, b, c, and the
    // selection follows the moved account to row 2.
    EXPECT_TRUE(rows->moveRow({}, 1, {}, 3));
    EXPECT_EQ(moves.back().first, std::set<std::size_t>{1});
    EXPECT_EQ(moves.back().second, 3u);
    EXPECT_EQ(model->accounts().back().id, dragged);
    EXPECT_EQ(view->selectedID(), dragged);
    EXPECT_EQ(list()->currentIndex().row(), 2);
}

} // namespace
} // namespace qp::test
