/*
 * Tests for the label and folder dialogs that the main window's content opens in response to the
 * model. The fixture adds a Google and an IMAP account, starts the app, opens the main window and
 * keeps its LabelDialogs. Each test puts a request in the model: setLabelEdit for the name dialog,
 * setLabelDeletion for a confirmation box. It then presses buttons or types keys and checks that
 * the request is cleared. It also checks the name field and the commits or deletions recorded by
 * the fixture.
 */
#include "app/window/LabelDialogs.hpp"

#include "MainWindowFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <QLineEdit>
#include <QPushButton>

namespace qp::test {
namespace {

class LabelDialogsTest : public MainWindowFixture {
protected:
    // The accounts are added before start(), so the app begins with both of them; google is added
    // first and imap second.
    void SetUp() override {
        google = addAccount(ProviderKind::google);
        imap = addAccount(ProviderKind::imap);
        start();
        window = openMain();
        ASSERT_NE(window, nullptr);
        dialogs = window->content()->labelDialogs();
    }

    // Each request carries a fresh random id and the given account's id, with the kind moved into
    // the request.
    void request(LabelEdit::Kind kind, const Account& account) {
        model->setLabelEdit(LabelEdit{UUID::random(), account.id, std::move(kind)});
    }

    // Returns the first open dialog that is a LabelEditDialog, or null if none appears.
    LabelEditDialog* editDialog() {
        return qobject_cast<LabelEditDialog*>(
            waitForDialog([](QDialog* d) { return qobject_cast<LabelEditDialog*>(d) != nullptr; }));
    }

    Account google;
    Account imap;
    MainWindow* window = nullptr;
    LabelDialogs* dialogs = nullptr;
    const MailLabel travel{"Travel", "Travel"};
    const MailLabel travel2026{"Travel/2026", "Travel/2026"};
};

// Titles differ by kind and account. A rename names the path and prefills it. A create with a
// parent names the parent. Without a parent, a Google account gets "New Label" and an IMAP account
// gets "New Folder".
TEST_F(LabelDialogsTest, TitlesNamesAndButtons) {
    const struct {
        LabelEdit::Kind kind;
        bool googleAccount;
        const char* title;
        const char* name;
        const char* button;
    } cases[] = {
        {LabelEdit::Rename{travel2026}, false, "Rename “Travel/2026”", "Travel/2026", "Rename"},
        {LabelEdit::Create{travel, {}}, false, "New Folder in “Travel”", "", "Create"},
        {LabelEdit::Create{std::nullopt, {}}, true, "New Label", "", "Create"},
        {LabelEdit::Create{std::nullopt, {}}, false, "New Folder", "", "Create"},
    };
    // Each row is cancelled, which must clear the request and the stored name, so no commit is
    // ever recorded.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.title);
        request(row.kind, row.googleAccount ? google : imap);
        LabelEditDialog* dialog = editDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(dialog->heading()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(dialog->heading()->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog->nameField()->text(), QString::fromUtf8(row.name));
        EXPECT_EQ(dialog->nameField()->placeholderText(), QStringLiteral("Name"));
        EXPECT_EQ(dialog->commitButton()->text(), QString::fromUtf8(row.button));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        ASSERT_TRUE(pressButton(*dialog, QDialogButtonBox::RejectRole));
        EXPECT_FALSE(model->labelEdit());
        EXPECT_TRUE(dialogs->name().isEmpty());
    }
    EXPECT_TRUE(recorded.commits.empty());
}

TEST_F(LabelDialogsTest, TheButtonWantsANameOtherThanSpacesAndTabs) {
    const struct {
        QString typed;
        bool enabled;
    } cases[] = {
        {QString(), false},           {QStringLiteral("  "), false}, {QStringLiteral("\t"), false},
        {QStringLiteral("\n"), true}, {QStringLiteral(" a "), true},
    };
    // Only empty text or text made of spaces and tabs disables the button: "\n" and " a " enable
    // it and are committed as typed, giving the two commits counted at the end.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed.toStdString());
        request(LabelEdit::Create{std::nullopt, {}}, imap);
        LabelEditDialog* dialog = editDialog();
        ASSERT_NE(dialog, nullptr);
        // As typed (a line break can only be pasted into a line field).
        dialog->nameField()->insert(row.typed);
        EXPECT_EQ(dialogs->name(), row.typed);
        EXPECT_EQ(dialog->commitButton()->isEnabled(), row.enabled);
        if (row.enabled) {
            ASSERT_TRUE(pressButton(*dialog, QDialogButtonBox::AcceptRole));
            ASSERT_FALSE(recorded.commits.empty());
            // Committed unchanged, not trimmed.
            EXPECT_EQ(recorded.commits.back().second, row.typed.toStdString());
        } else {
            dialog->reject();
        }
        EXPECT_FALSE(model->labelEdit());
        EXPECT_TRUE(dialogs->name().isEmpty());
    }
    EXPECT_EQ(recorded.commits.size(), 2U);
}

TEST_F(LabelDialogsTest, ANewFolderInsideAParentCarriesTheParent) {
    request(LabelEdit::Create{travel, {}}, imap);
    LabelEditDialog* dialog = editDialog();
    ASSERT_NE(dialog, nullptr);
    // Typing "2026" and pressing Return commits once; the commit keeps the parent, so its path
    // "Travel" joined with "/" and the name gives "Travel/2026".
    QTest::keyClicks(dialog->nameField(), QStringLiteral("2026"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_EQ(recorded.commits.size(), 1U);
    const auto& [edit, name] = recorded.commits.front();
    EXPECT_EQ(name, "2026");
    EXPECT_EQ(edit.accountID, imap.id);
    const auto* create = std::get_if<LabelEdit::Create>(&edit.kind);
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(create->parent);
    EXPECT_EQ(create->parent->path + "/" + name, "Travel/2026");
    EXPECT_FALSE(model->labelEdit());
    EXPECT_TRUE(waitUntil([] { return openDialogs().empty(); }, 5000));
}

TEST_F(LabelDialogsTest, ANewRequestWhileShownResetsTheName) {
    request(LabelEdit::Create{std::nullopt, {}}, imap);
    LabelEditDialog* dialog = editDialog();
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Draft name"));
    // A second request while the dialog is open reuses the same dialog and replaces the typed
    // "Draft name" with the rename's prefilled path and title.
    request(LabelEdit::Rename{travel2026}, imap);
    EXPECT_EQ(editDialog(), dialog);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Travel/2026"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename “Travel/2026”"));
    // The model dropping the request closes the dialog and empties the name.
    model->setLabelEdit(std::nullopt);
    EXPECT_TRUE(waitUntil([] { return openDialogs().empty(); }, 5000));
    EXPECT_TRUE(dialogs->name().isEmpty());
}

TEST_F(LabelDialogsTest, DeleteConfirmations) {
    const struct {
        bool googleAccount;
        MailLabel label;
        const char* title;
        const char* message;
    } cases[] = {
        {true, MailLabel{"Label_1", "Work"}, "Delete label “Work”?",
         "The label is removed from its messages; the messages stay in All Mail. Labels nested "
         "inside it are kept."},
        {false, MailLabel{"Travel", "Travel"}, "Delete folder “Travel”?",
         "The folder and every message in it are deleted from the server. This can’t be undone."},
    };
    for (const auto& row : cases) {
        // Each label is first cancelled and then confirmed; only the destructive button records a
        // deletion, with the label and account of the request.
        for (bool confirm : {false, true}) {
            SCOPED_TRACE(std::string(row.title) + (confirm ? " confirmed" : " cancelled"));
            const Account& account = row.googleAccount ? google : imap;
            model->setLabelDeletion(LabelDeletion{UUID::random(), account.id, row.label});
            auto* box = qobject_cast<QMessageBox*>(waitForDialog());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8(row.title));
            EXPECT_EQ(box->text(), QString::fromUtf8(row.title));
            EXPECT_EQ(box->informativeText(), QString::fromUtf8(row.message));
            const std::size_t before = recorded.deletions.size();
            ASSERT_TRUE(pressButton(*box, confirm ? QDialogButtonBox::DestructiveRole
                                                  : QDialogButtonBox::RejectRole));
            EXPECT_FALSE(model->labelDeletion());
            ASSERT_EQ(recorded.deletions.size(), before + (confirm ? 1 : 0));
            if (confirm) {
                EXPECT_EQ(recorded.deletions.back().label, row.label);
                EXPECT_EQ(recorded.deletions.back().accountID, account.id);
            }
            EXPECT_TRUE(waitUntil([] { return openDialogs().empty(); }, 5000));
        }
    }
}

} // namespace
} // namespace qp::test
