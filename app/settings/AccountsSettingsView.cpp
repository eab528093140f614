/*
 * Builds the Accounts settings pane: a reorderable account list with add and remove buttons on the
 * left and, on the right, either a placeholder or a form for the selected account. The selection
 * is held as an account id in selectedID_ rather than as a row, so it survives the list model's
 * resets. select() sets it, showSelection() mirrors it into the list view and refreshDetail()
 * refills the form from the app model. Removing first counts the unfiled sent copies in a task,
 * then shows a window-modal question whose Remove button calls removeSelected.
 */
#include "app/settings/AccountsSettingsView.hpp"

#include "app/model/AppModel.hpp"
#include "app/settings/AccountListModel.hpp"
#include "app/settings/AccountRows.hpp"
#include "app/shell/AddAccountItems.hpp"
#include "app/shell/Alerts.hpp"
#include "app/shell/Icons.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qp {

namespace {

// Plain text that can be selected, so account data shows exactly as stored and can be copied.
QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

AccountsSettingsView::AccountsSettingsView(AppModel& model, SettingsCommands commands,
                                           ModelCommands modelCommands,
                                           std::function<void(const QString& id)> openWindow,
                                           QWidget* parent)
    : QWidget(parent), model_(&model), commands_(std::move(commands)) {
    // The height is fixed: the content height plus padding above and below.
    setFixedHeight(contentHeight + 2 * padding);

    // The list model gets its own copy of the commands, which it uses for moveAccounts.
    list_ = new AccountListModel(model, commands_, this);
    listView_ = new QListView(this);
    listView_->setModel(list_);
    listView_->setItemDelegate(new AccountRowDelegate(listView_));
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setAlternatingRowColors(true);
    listView_->setDragDropMode(QAbstractItemView::InternalMove);
    listView_->setDefaultDropAction(Qt::MoveAction);
    listView_->setDragEnabled(true);
    listView_->setAcceptDrops(true);
    listView_->setDropIndicatorShown(true);

    auto* addMenu = new QMenu(this);
    new AddAccountItems(model, std::move(modelCommands), std::move(openWindow), *addMenu);
    add_ = new QToolButton(this);
    add_->setIcon(symbolIcon("plus"));
    add_->setText(QStringLiteral("+"));
    add_->setAccessibleName(QStringLiteral("Add Account"));
    add_->setToolTip(QStringLiteral("Add Account"));
    add_->setAutoRaise(true);
    add_->setMenu(addMenu);
    // InstantPopup opens the add menu on any click; the style sheet below hides the menu arrow.
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    remove_ = new QToolButton(this);
    remove_->setIcon(symbolIcon("minus"));
    remove_->setText(QStringLiteral("−"));
    remove_->setAccessibleName(QStringLiteral("Remove Account"));
    remove_->setToolTip(QStringLiteral("Remove Account"));
    remove_->setAutoRaise(true);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 6, 6, 6);
    bar->setSpacing(0);
    bar->addWidget(add_);
    bar->addSpacing(8);
    bar->addWidget(remove_);
    bar->addStretch(1);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(listView_, 1);
    left->addLayout(bar);
    auto* leftColumn = new QWidget(this);
    leftColumn->setLayout(left);
    left->setContentsMargins(0, 0, 0, 0);
    leftColumn->setFixedWidth(listWidth);

    detail_ = new QStackedWidget(this);
    placeholder_ = new QLabel(detail_);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    form_ = new QWidget(detail_);
    formLayout_ = new QFormLayout(form_);
    description_ = new QLineEdit(form_);
    formLayout_->addRow(QStringLiteral("Description"), description_);
    email_ = addRow(QStringLiteral("Email"));
    provider_ = addRow(QStringLiteral("Provider"));
    name_ = addRow(QStringLiteral("Name"));
    status_ = addRow(QStringLiteral("Status"));
    // A keyring note is a sentence or two.
    status_->setWordWrap(true);
    credentials_ = addRow(QStringLiteral("Credentials"));
    credentials_->setText(accountRows::credentials);
    incoming_ = addRow(QStringLiteral("Incoming"));
    outgoing_ = addRow(QStringLiteral("Outgoing"));
    renew_ = new QPushButton(form_);
    formLayout_->addRow(QString(), renew_);
    detail_->addWidget(placeholder_);
    detail_->addWidget(form_);

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(padding, padding, padding, padding);
    columns->setSpacing(16);
    columns->addWidget(leftColumn, 0, Qt::AlignTop);
    columns->addWidget(detail_, 1);
    // The list column takes exactly contentHeight, the height inside the padding, whatever the
    // number of rows.
    leftColumn->setFixedHeight(contentHeight);

    // A user's selection goes through select(); showSelection blocks this signal, so its own
    // changes do not come back here.
    connect(listView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) {
                    return;
                }
                select(UUID::fromString(
                    current.data(AccountListModel::IdRole).toString().toStdString()));
            });
    // A reset clears the view's selection; showSelection puts back the row of the selected id.
    connect(list_, &QAbstractItemModel::modelReset, this, &AccountsSettingsView::showSelection);
    connect(remove_, &QToolButton::clicked, this, &AccountsSettingsView::askRemove);
    // textEdited fires only on user edits and not on the setText in refreshDetail, so refilling
    // the form never writes a nickname back.
    connect(description_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (selectedID_ && commands_.setNickname) {
            commands_.setNickname(text.toStdString(), *selectedID_);
        }
    });
    connect(renew_, &QPushButton::clicked, this, [this] {
        // The account is looked up again at click time, so an account that is already gone does
        // nothing.
        if (const auto account = selectedAccount(); account && commands_.signInAgain) {
            commands_.signInAgain(*account);
        }
    });
    // Each of these model changes can alter the form, the status or which buttons are enabled.
    connect(&model, &AppModel::accountsChanged, this, &AccountsSettingsView::refreshDetail);
    connect(&model, &AppModel::needsReauthChanged, this, &AccountsSettingsView::refreshDetail);
    connect(&model, &AppModel::keyringProblemsChanged, this, &AccountsSettingsView::refreshDetail);
    connect(&model, &AppModel::signingInChanged, this, &AccountsSettingsView::refreshDetail);
    refreshDetail();
}

QLabel* AccountsSettingsView::addRow(const QString& label) {
    QLabel* value = valueLabel(form_);
    formLayout_->addRow(label, value);
    return value;
}

// Finds the account by id in the model's current list on every call, so an id whose account is
// gone yields nullopt; the result is a copy.
std::optional<Account> AccountsSettingsView::selectedAccount() const {
    if (!model_ || !selectedID_) {
        return std::nullopt;
    }
    for (const Account& account : model_->accounts()) {
        if (account.id == *selectedID_) {
            return account;
        }
    }
    return std::nullopt;
}

void AccountsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the pane shows without a selection, the first account is picked.
    selectFirstIfNone();
}

void AccountsSettingsView::selectFirstIfNone() {
    if (selectedID_ || !model_) {
        return;
    }
    if (model_->accounts().empty()) {
        select(std::nullopt);
    } else {
        select(model_->accounts().front().id);
    }
}

void AccountsSettingsView::select(const std::optional<UUID>& id) {
    // Compared before assigning, so re-selecting the same id keeps what is being typed in the
    // description.
    const bool changed = selectedID_ != id;
    selectedID_ = id;
    showSelection();
    if (changed) {
        // A new account's description replaces whatever was being typed.
        description_->clearFocus();
    }
    // Runs after clearFocus, so the new account's nickname is written into the field.
    refreshDetail();
}

void AccountsSettingsView::showSelection() {
    const int row = selectedID_ ? list_->rowOf(QString::fromStdString(selectedID_->text())) : -1;
    QItemSelectionModel* selection = listView_->selectionModel();
    // Without the blocker, setCurrentIndex would emit currentChanged and call select() again.
    const QSignalBlocker blocker(selection);
    if (row < 0) {
        selection->clear();
    } else {
        const QModelIndex index = list_->index(row);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // With the selection model's signals blocked the view is not told of the change, so it is
    // repainted by hand.
    listView_->viewport()->update();
}

void AccountsSettingsView::refreshDetail() {
    if (!model_) {
        return;
    }
    const bool signingIn = model_->signingIn();
    // Add and renew stay off while a sign-in runs.
    add_->setEnabled(!signingIn);
    const auto account = selectedAccount();
    remove_->setEnabled(account.has_value() && commands_.removeAccount != nullptr);
    if (!account) {
        // The placeholder text tells an empty list apart from a list with nothing selected.
        placeholder_->setText(model_->accounts().empty()
                                  ? QStringLiteral("Click + to add an account.")
                                  : QStringLiteral("Select an account."));
        detail_->setCurrentWidget(placeholder_);
        return;
    }
    detail_->setCurrentWidget(form_);
    const QString email = QString::fromStdString(account->email);
    // The user's typing stays as typed; the stored nickname shows otherwise.
    if (!description_->hasFocus()) {
        description_->setText(QString::fromStdString(account->nickname.value_or("")));
    }
    description_->setPlaceholderText(email);
    description_->setEnabled(commands_.setNickname != nullptr);
    email_->setText(email);
    provider_->setText(QString::fromStdString(providerKind::displayName(account->provider)));
    // The Name row shows only when the account has a display name, and both server rows show only
    // when it has server settings.
    formLayout_->setRowVisible(name_, account->displayName.has_value());
    name_->setText(QString::fromStdString(account->displayName.value_or("")));
    // The pointer into keyringProblems is used only within this call.
    const auto keyring = model_->keyringProblems().find(account->id);
    status_->setText(accountRows::status(
        model_->needsReauth().contains(account->id),
        keyring != model_->keyringProblems().end() ? &keyring->second : nullptr));
    const bool hasServer = account->server.has_value();
    formLayout_->setRowVisible(incoming_, hasServer);
    formLayout_->setRowVisible(outgoing_, hasServer);
    if (hasServer) {
        const ServerSettings& server = *account->server;
        incoming_->setText(
            accountRows::serverText(server.imapHost, server.imapPort, server.imapSecurity));
        outgoing_->setText(
            accountRows::serverText(server.smtpHost, server.smtpPort, server.smtpSecurity));
    }
    renew_->setText(accountRows::renewTitle(account->provider));
    renew_->setEnabled(!signingIn && commands_.signInAgain != nullptr);
}

void AccountsSettingsView::askRemove() {
    const auto account = selectedAccount();
    // Ignores a second request while a count is pending or a question is open.
    if (!account || askingRemove_ || (removeDialog_ && removeDialog_->isVisible())) {
        return;
    }
    // Without a count command the question shows at once, with no sentence about sent copies.
    if (!model_ || !commands_.unfiledSentCopies) {
        showRemoveQuestion(0);
        return;
    }
    // The count is read off the GUI thread before the question shows.
    askingRemove_ = true;
    // The task may finish after this view is destroyed, and the QPointer becomes null when that
    // happens.
    QPointer<AccountsSettingsView> self(this);
    model_->spawnTask(
        [self, count = commands_.unfiledSentCopies, id = account->id]() -> QCoro::Task<> {
            int unfiled = 0;
            try {
                auto counting = count(id);
                unfiled = co_await counting;
            } catch (...) {
                // Unknown: the question shows without the count.
            }
            if (!self) {
                co_return;
            }
            self->askingRemove_ = false;
            // If the selection moved to another account while counting, no question shows, but
            // askingRemove_ is still cleared.
            if (const auto selected = self->selectedAccount(); selected && selected->id == id) {
                self->showRemoveQuestion(unfiled);
            }
        },
        false);
}

void AccountsSettingsView::showRemoveQuestion(int unfiledSentCopies) {
    auto* box = makeAlert(this);
    // The box deletes itself on close, so each question is a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(accountRows::removeTitle(selectedAccount()));
    box->setText(accountRows::removeTitle(selectedAccount()));
    box->setInformativeText(accountRows::removeDetail(unfiledSentCopies));
    QPushButton* remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default button, so Enter does not remove the account.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(remove, &QPushButton::clicked, this, &AccountsSettingsView::removeSelected);
    removeDialog_ = box;
    // The box is window-modal and shown without blocking; the answer arrives through the Remove
    // button's clicked signal.
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void AccountsSettingsView::removeSelected() {
    // Reads the selection again when Remove is clicked, rather than keeping the account from when
    // the question was asked.
    const auto account = selectedAccount();
    if (!account || !model_ || !commands_.removeAccount) {
        return;
    }
    commands_.removeAccount(*account);
    // Afterwards the first account in the model's list is selected, or none when the list is
    // empty.
    if (model_->accounts().empty()) {
        select(std::nullopt);
    } else {
        select(model_->accounts().front().id);
    }
}

} // namespace qp
