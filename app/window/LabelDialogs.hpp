#pragma once

#include "app/model/LabelRequests.hpp"
#include "app/shell/ModelCommands.hpp"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace qp {

class AppModel;

// The dialog that names a new label or folder or renames one. Its title is
// repeated inside it, since some window managers show no titles.
class LabelEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit LabelEditDialog(QWidget* parent = nullptr);

    QLabel* heading() const { return heading_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* commitButton() const { return commit_; }
    QPushButton* cancelButton() const { return cancel_; }
    QDialogButtonBox* buttons() const { return buttons_; }

    static inline const QString message = QStringLiteral("Use “/” to nest, e.g. Travel/2026.");

private:
    QLabel* heading_;
    QLineEdit* name_;
    QPushButton* commit_;
    QPushButton* cancel_;
    QDialogButtonBox* buttons_;
};

// Shows the model's pending label requests: the create-or-rename dialog
// while AppModel::labelEdit holds one, the delete confirmation while
// AppModel::labelDeletion does. Any way a dialog closes clears its request;
// the buttons hand their request to the model first. The Name text lives
// here and is reset for each new create or rename request (a rename starts
// from the label's full path) and when the request ends.
class LabelDialogs : public QObject {
    Q_OBJECT
public:
    // `host`: the window the dialogs are modal to.
    LabelDialogs(AppModel& model, ModelCommands commands, QWidget& host);
    ~LabelDialogs() override;

    // Shows what the model holds now (when the host is first shown).
    void presentCurrent();

    const QString& name() const { return name_; }
    void setName(const QString& name);

    LabelEditDialog* editDialog() const;
    QMessageBox* deleteConfirmation() const;

    // "Rename “path”", "New Folder in “path”", "New Label".
    static QString editTitle(const LabelEdit& edit, const QString& noun);
    // "Delete folder “path”?"
    static QString deleteTitle(const LabelDeletion& deletion, const QString& noun);
    static QString deleteMessage(const QString& noun);

private:
    void labelEditChanged();
    void labelDeletionChanged();
    void showEdit(const LabelEdit& edit);
    void showDeletion(const LabelDeletion& deletion);
    void updateCommitButton();
    QString nounFor(const UUID& accountID) const;

    QPointer<AppModel> model_;
    ModelCommands commands_;
    QPointer<QWidget> host_;
    QString name_;
    std::optional<UUID> lastEditID_;
    QPointer<LabelEditDialog> editDialog_;
    QPointer<QMessageBox> deleteBox_;
    QPointer<QPushButton> deleteButton_;
};

} // namespace qp
