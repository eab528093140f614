#pragma once

#include "app/settings/SettingsCommands.hpp"
#include "app/shell/ModelCommands.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace qp {

class AccountListModel;
class AppModel;

// The Accounts tab: the accounts in the user's order (dragged to reorder),
// an add menu and a remove button under the list, and on the right the
// selected account's description, facts and sign-in button. Every change
// goes straight to the model.
class AccountsSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int listWidth = 220;
    static constexpr int contentHeight = 380;
    static constexpr int padding = 20;

    AccountsSettingsView(AppModel& model, SettingsCommands commands, ModelCommands modelCommands,
                         std::function<void(const QString& id)> openWindow,
                         QWidget* parent = nullptr);

    const std::optional<UUID>& selectedID() const { return selectedID_; }
    std::optional<Account> selectedAccount() const;

    // Selects the first account when nothing is selected.
    void selectFirstIfNone();
    // The removal dialog's "Remove".
    void removeSelected();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void select(const std::optional<UUID>& id);
    void showSelection();
    void refreshDetail();
    void askRemove();
    void showRemoveQuestion(int unfiledSentCopies);
    QLabel* addRow(const QString& label);

    QPointer<AppModel> model_;
    SettingsCommands commands_;
    std::optional<UUID> selectedID_;

    AccountListModel* list_;
    QListView* listView_;
    QToolButton* add_;
    QToolButton* remove_;
    QStackedWidget* detail_;
    QLabel* placeholder_;
    QWidget* form_;
    QFormLayout* formLayout_;
    QLineEdit* description_;
    QLabel* email_;
    QLabel* provider_;
    QLabel* name_;
    QLabel* status_;
    QLabel* credentials_;
    QLabel* incoming_;
    QLabel* outgoing_;
    QPushButton* renew_;
    QPointer<QMessageBox> removeDialog_;
    // The count of unfiled Sent copies is being read for the question.
    bool askingRemove_ = false;
};

} // namespace qp
