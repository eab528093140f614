/*
 * Turns the model's pending label requests into window-modal dialogs: LabelEditDialog for a create
 * or rename, and a warning message box for a delete. LabelDialogs follows labelEditChanged and
 * labelDeletionChanged, creating each dialog when it is first needed and reusing it while it is
 * open. The commit and Delete buttons pass a copy of the request to ModelCommands, and every way a
 * dialog finishes clears the request in the model. The Name text is kept here rather than in the
 * field, and is reset only when the edit request's id changes.
 */
#include "app/window/LabelDialogs.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/Alerts.hpp"
#include "app/shell/ShellText.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp {

// Only Cancel's rejected signal is wired here; the Create button does nothing on its own until
// LabelDialogs connects its click, which commits and then accepts.
LabelEditDialog::LabelEditDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    heading_ = new QLabel(this);
    heading_->setTextFormat(Qt::PlainText);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    heading_->setWordWrap(true);
    layout->addWidget(heading_);
    auto* text = new QLabel(message, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setMinimumWidth(280);
    layout->addWidget(name_);
    buttons_ = new QDialogButtonBox(this);
    commit_ = buttons_->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons_->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Default button, so Enter commits whenever the button is enabled.
    commit_->setDefault(true);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Parented to the host, so it is destroyed along with it. A request already pending here counts as
// seen: only a later request with a different id resets the Name text.
LabelDialogs::LabelDialogs(AppModel& model, ModelCommands commands, QWidget& host)
    : QObject(&host), model_(&model), commands_(std::move(commands)), host_(&host) {
    if (const auto& edit = model.labelEdit()) {
        lastEditID_ = edit->id;
    }
    connect(&model, &AppModel::labelEditChanged, this, &LabelDialogs::labelEditChanged);
    connect(&model, &AppModel::labelDeletionChanged, this, &LabelDialogs::labelDeletionChanged);
}

// The dialogs are children of the host's window, not of this object, so they are deleted here; a
// QPointer that has already cleared gives null, and deleting null does nothing.
LabelDialogs::~LabelDialogs() {
    delete editDialog_.data();
    delete deleteBox_.data();
}

LabelEditDialog* LabelDialogs::editDialog() const {
    return editDialog_;
}

QMessageBox* LabelDialogs::deleteConfirmation() const {
    return deleteBox_;
}

void LabelDialogs::presentCurrent() {
    if (!model_) {
        return;
    }
    if (const auto& edit = model_->labelEdit()) {
        showEdit(*edit);
    }
    if (const auto& deletion = model_->labelDeletion()) {
        showDeletion(*deletion);
    }
}

// The field is written only when it differs, so setting the text it already holds does not move
// its cursor; setText does not emit textEdited, so this cannot loop back.
void LabelDialogs::setName(const QString& name) {
    name_ = name;
    if (editDialog_ && editDialog_->nameField()->text() != name) {
        editDialog_->nameField()->setText(name);
    }
    updateCommitButton();
}

QString LabelDialogs::nounFor(const UUID& accountID) const {
    // Without a labelNoun command, every account is taken to use folders.
    return commands_.labelNoun ? commands_.labelNoun(accountID) : QStringLiteral("Folder");
}

QString LabelDialogs::editTitle(const LabelEdit& edit, const QString& noun) {
    if (const auto* rename = std::get_if<LabelEdit::Rename>(&edit.kind)) {
        return QStringLiteral("Rename “") + QString::fromStdString(rename->label.path) +
               QStringLiteral("”");
    }
    // Otherwise a create, which names its parent when it has one: noun "Label" and parent "Work"
    // give "New Label in “Work”".
    const auto& create = std::get<LabelEdit::Create>(edit.kind);
    if (create.parent) {
        return QStringLiteral("New ") + noun + QStringLiteral(" in “") +
               QString::fromStdString(create.parent->path) + QStringLiteral("”");
    }
    return QStringLiteral("New ") + noun;
}

QString LabelDialogs::deleteTitle(const LabelDeletion& deletion, const QString& noun) {
    return QStringLiteral("Delete ") + noun.toLower() + QStringLiteral(" “") +
           QString::fromStdString(deletion.label.path) + QStringLiteral("”?");
}

// Only the exact noun "Label" gets the label text; any other noun, including the "Folder"
// fallback, gets the folder warning.
QString LabelDialogs::deleteMessage(const QString& noun) {
    if (noun == QStringLiteral("Label")) {
        return QStringLiteral("The label is removed from its messages; the messages stay in "
                              "All Mail. Labels nested inside it are kept.");
    }
    return QStringLiteral("The folder and every message in it are deleted from the server. "
                          "This can’t be undone.");
}

void LabelDialogs::labelEditChanged() {
    if (!model_) {
        return;
    }
    const auto& edit = model_->labelEdit();
    const std::optional<UUID> id = edit ? std::optional<UUID>(edit->id) : std::nullopt;
    // A new request (another id, or none) resets the Name text; an update to the same request
    // keeps what the user typed. A rename starts from the label's full path, such as
    // "Travel/2026".
    if (id != lastEditID_) {
        lastEditID_ = id;
        const auto* rename = edit ? std::get_if<LabelEdit::Rename>(&edit->kind) : nullptr;
        setName(rename ? QString::fromStdString(rename->label.path) : QString());
    }
    if (edit) {
        showEdit(*edit);
    } else if (editDialog_ && editDialog_->isVisible()) {
        editDialog_->reject();
    }
}

void LabelDialogs::showEdit(const LabelEdit& edit) {
    if (!editDialog_) {
        editDialog_ = new LabelEditDialog(host_ ? host_->window() : nullptr);
        editDialog_->setAttribute(Qt::WA_DeleteOnClose);
        editDialog_->setWindowModality(Qt::WindowModal);
        connect(editDialog_->nameField(), &QLineEdit::textEdited, this,
                [this](const QString& text) {
                    name_ = text;
                    updateCommitButton();
                });
        connect(editDialog_->commitButton(), &QPushButton::clicked, this, [this] {
            if (!model_ || !editDialog_) {
                return;
            }
            if (const auto& current = model_->labelEdit(); current && commands_.commitLabelEdit) {
                // The request and the text as they are now: the dialog closes
                // at once and the model goes on with them.
                const LabelEdit request = *current;
                commands_.commitLabelEdit(request, name_.toStdString());
            }
            editDialog_->accept();
        });
        connect(editDialog_, &QDialog::finished, this, [this] {
            // Closed for good (it deletes itself): a later request gets a new one.
            editDialog_ = nullptr;
            // editDialog_ is cleared first, so the labelEditChanged raised by setLabelEdit does
            // not try to reject this closing dialog; that same change, now with no id, also
            // empties the Name text.
            if (model_ && model_->labelEdit()) {
                model_->setLabelEdit(std::nullopt);
            }
        });
    }
    const QString title = editTitle(edit, nounFor(edit.accountID));
    editDialog_->setWindowTitle(title);
    editDialog_->heading()->setText(title);
    editDialog_->commitButton()->setText(std::holds_alternative<LabelEdit::Rename>(edit.kind)
                                             ? QStringLiteral("Rename")
                                             : QStringLiteral("Create"));
    if (editDialog_->nameField()->text() != name_) {
        editDialog_->nameField()->setText(name_);
    }
    updateCommitButton();
    // open() shows the dialog window-modal and returns at once; calling it only while the dialog
    // is hidden keeps a repeated request from reopening it.
    if (!editDialog_->isVisible()) {
        editDialog_->open();
    }
    editDialog_->nameField()->setFocus();
}

void LabelDialogs::updateCommitButton() {
    if (editDialog_) {
        // Commit stays disabled while the name is empty after trimmedSpacesAndTabs.
        editDialog_->commitButton()->setEnabled(!trimmedSpacesAndTabs(name_).isEmpty());
    }
}

void LabelDialogs::labelDeletionChanged() {
    if (!model_) {
        return;
    }
    if (const auto& deletion = model_->labelDeletion()) {
        showDeletion(*deletion);
    } else if (deleteBox_ && deleteBox_->isVisible()) {
        deleteBox_->reject();
    }
}

void LabelDialogs::showDeletion(const LabelDeletion& deletion) {
    if (!deleteBox_) {
        deleteBox_ = makeAlert(host_ ? host_->window() : nullptr);
        deleteBox_->setAttribute(Qt::WA_DeleteOnClose);
        deleteBox_->setWindowModality(Qt::WindowModal);
        deleteBox_->setIcon(QMessageBox::Warning);
        deleteBox_->setTextFormat(Qt::PlainText);
        deleteButton_ =
            deleteBox_->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        QPushButton* cancel =
            deleteBox_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so neither Enter nor Esc deletes
        // anything.
        deleteBox_->setDefaultButton(cancel);
        deleteBox_->setEscapeButton(cancel);
        connect(deleteBox_, &QMessageBox::finished, this, [this] {
            if (!model_) {
                return;
            }
            // Only a click on Delete confirms; Cancel, Esc and closing the window all finish
            // without confirming.
            const bool confirmed =
                deleteBox_ && deleteButton_ && deleteBox_->clickedButton() == deleteButton_;
            if (confirmed && model_->labelDeletion() && commands_.deleteLabel) {
                const LabelDeletion request = *model_->labelDeletion();
                commands_.deleteLabel(request);
            }
            // Cleared before the model's request, so the labelDeletionChanged that follows does
            // not reject the box a second time.
            deleteBox_ = nullptr;
            if (model_->labelDeletion()) {
                model_->setLabelDeletion(std::nullopt);
            }
        });
    }
    const QString noun = nounFor(deletion.accountID);
    const QString title = deleteTitle(deletion, noun);
    deleteBox_->setWindowTitle(title);
    deleteBox_->setText(title);
    deleteBox_->setInformativeText(deleteMessage(noun));
    if (!deleteBox_->isVisible()) {
        deleteBox_->open();
    }
}

} // namespace qp
