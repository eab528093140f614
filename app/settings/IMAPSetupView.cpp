/*
 * Runs the dialog for adding or renewing an IMAP account. The widgets mirror an IMAPSetupState:
 * user edits flow into the state through textEdited and activated handlers, and showState copies
 * the state back into the widgets. The model's signals tell the dialog which account is being
 * renewed, whether a sign-in is running, and when to update the title. signIn copies the state and
 * hands it to the addIMAPAccount command in a detached task; success clears the setup id and
 * accepts the dialog, and failure shows an error alert. Cancel, Ctrl+W and Escape all end in
 * reject, which clears the password and the setup id.
 */
#include "app/settings/IMAPSetupView.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Spawn.hpp"
#include "app/settings/PortText.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/shell/Alerts.hpp"
#include "model/ConnectionSecurity.hpp"
#include "util/UnicodeText.hpp"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace qp {

namespace {

void setTextIfChanged(QLineEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // Leaving an equal text alone keeps the cursor and undo history of a field being typed in,
    // which setText would reset.
    if (field->text() != value) {
        field->setText(value);
    }
}

} // namespace

IMAPSetupView::IMAPSetupView(AppModel& model, SettingsCommands commands, QWidget* parent)
    : QDialog(parent), model_(&model), commands_(std::move(commands)) {
    setFixedWidth(formWidth);
    setSizeGripEnabled(false);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Optional"));
    email_ = new QLineEdit(this);
    email_->setPlaceholderText(emailPlaceholder);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Name:"), name_);
    form->addRow(QStringLiteral("Email Address:"), email_);
    form->addRow(QStringLiteral("Password:"), password_);

    serversToggle_ = new QToolButton(this);
    serversToggle_->setText(QStringLiteral("Server Settings"));
    serversToggle_->setCheckable(true);
    serversToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    serversToggle_->setArrowType(Qt::RightArrow);
    serversToggle_->setAutoRaise(true);

    servers_ = new QWidget(this);
    auto* serverForm = new QFormLayout(servers_);
    serverForm->setContentsMargins(0, 0, 0, 0);
    username_ = new QLineEdit(servers_);
    serverForm->addRow(QStringLiteral("User Name:"), username_);
    imap_ = makeServerRow(&ServerSettings::imapHost, &ServerSettings::imapPort,
                          &ServerSettings::imapSecurity);
    smtp_ = makeServerRow(&ServerSettings::smtpHost, &ServerSettings::smtpPort,
                          &ServerSettings::smtpSecurity);
    // In each row the host, port and security sit side by side, and the host takes the spare
    // width.
    for (const auto& [label, row] : {std::pair{QStringLiteral("Incoming (IMAP):"), imap_},
                                     std::pair{QStringLiteral("Outgoing (SMTP):"), smtp_}}) {
        auto* line = new QHBoxLayout;
        line->addWidget(row.host, 1);
        line->addWidget(row.port);
        line->addWidget(row.security);
        serverForm->addRow(label, line);
    }
    // The server fields stay hidden until the toggle is opened or showState checks it.
    servers_->setVisible(false);

    progress_ = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into an indefinite busy indicator.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 12);
    progress_->setVisible(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    signIn_ = new QPushButton(QStringLiteral("Sign In"), this);
    signIn_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(signIn_);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 20, 20, 0);
    content->addLayout(form);
    content->addWidget(
        settingsForm::caption(QStringLiteral("iCloud, Yahoo and Gmail need an app-specific "
                                             "password, created in your account's security "
                                             "settings."),
                              this));
    content->addWidget(serversToggle_);
    content->addWidget(servers_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(content);
    outer->addStretch(1);
    outer->addLayout(buttons);

    // Only user edits: the form's own updates of the fields run nothing.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.name = text.toStdString(); });
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.email = text.toStdString();
        // The address edit may replace the server settings, so the whole state is shown again, not
        // just the buttons.
        state_.suggestServers(state_.email);
        showState();
    });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.password = text.toStdString();
        // A password edit can only change whether Sign In is enabled.
        updateButtons();
    });
    connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.editServer(&ServerSettings::username, text.toStdString());
        updateButtons();
    });
    connect(serversToggle_, &QToolButton::toggled, this, [this](bool open) {
        state_.showServers = open;
        serversToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        servers_->setVisible(open);
        // The height follows the content.
        adjustSize();
    });
    connect(cancel_, &QPushButton::clicked, this, &IMAPSetupView::reject);
    // Ctrl+W closes any window here; Escape already cancels a dialog.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &IMAPSetupView::reject);
    addAction(close);
    connect(signIn_, &QPushButton::clicked, this, &IMAPSetupView::signIn);

    connect(&model, &AppModel::signingInChanged, this, &IMAPSetupView::updateButtons);
    connect(&model, &AppModel::accountsChanged, this, &IMAPSetupView::updateTitle);
    connect(&model, &AppModel::imapSetupAccountIDChanged, this, [this] {
        loadAccount();
        updateTitle();
    });

    // The form is filled once at construction for the model's current setup id; later id changes
    // come through the signal above.
    loadAccount();
    updateTitle();
}

IMAPSetupView::ServerRow
IMAPSetupView::makeServerRow(std::string ServerSettings::*host, std::int64_t ServerSettings::*port,
                             ConnectionSecurity ServerSettings::*security) {
    ServerRow row;
    row.host = new QLineEdit(servers_);
    row.host->setPlaceholderText(QStringLiteral("Server"));
    row.host->setAccessibleName(QStringLiteral("Server"));
    row.port = new QLineEdit(servers_);
    row.port->setPlaceholderText(QStringLiteral("Port"));
    row.port->setAccessibleName(QStringLiteral("Port"));
    row.port->setFixedWidth(60);
    row.security = new QComboBox(servers_);
    row.security->setAccessibleName(QStringLiteral("Security"));
    row.security->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const ConnectionSecurity value : connectionSecurity::allCases) {
        row.security->addItem(QString::fromStdString(connectionSecurity::title(value)),
                              static_cast<int>(value));
    }

    // host is a pointer to member, so one handler serves both the IMAP and the SMTP host field.
    connect(row.host, &QLineEdit::textEdited, this, [this, host](const QString& text) {
        state_.editServer(host, text.toStdString());
        updateButtons();
    });
    // Read when editing ends, so a port typed digit by digit is not stored on
    // the way; only a port that parses reaches the settings, and the field
    // shows the last accepted one again.
    QLineEdit* portField = row.port;
    connect(row.port, &QLineEdit::editingFinished, this, [this, port, portField] {
        // isModified is set only by user edits and cleared by setText, so focus leaving an
        // untouched field stores nothing; text that parsePort rejects keeps the old port.
        if (portField->isModified()) {
            if (const auto value = parsePort(portField->text())) {
                state_.editServer(port, static_cast<std::int64_t>(*value));
            }
        }
        portField->setText(portText(state_.settings.*port));
    });
    QComboBox* picker = row.security;
    // The item data is the enum's int value, converted back here.
    connect(row.security, &QComboBox::activated, this, [this, security, picker](int index) {
        state_.editServer(security,
                          static_cast<ConnectionSecurity>(picker->itemData(index).toInt()));
    });
    return row;
}

void IMAPSetupView::showServerRow(const ServerRow& row, const std::string& host, std::int64_t port,
                                  ConnectionSecurity security) {
    setTextIfChanged(row.host, host);
    // The port is always rewritten from the state, so a half-typed port is replaced whenever the
    // state is shown, for example after an address edit.
    row.port->setText(portText(port));
    row.security->setCurrentIndex(row.security->findData(static_cast<int>(security)));
}

void IMAPSetupView::showState() {
    setTextIfChanged(name_, state_.name);
    setTextIfChanged(email_, state_.email);
    setTextIfChanged(password_, state_.password);
    setTextIfChanged(username_, state_.settings.username);
    showServerRow(imap_, state_.settings.imapHost, state_.settings.imapPort,
                  state_.settings.imapSecurity);
    showServerRow(smtp_, state_.settings.smtpHost, state_.settings.smtpPort,
                  state_.settings.smtpSecurity);
    // setChecked emits toggled only when the state changes, and the toggle handler then shows or
    // hides the server fields and resizes the dialog.
    serversToggle_->setChecked(state_.showServers);
    updateButtons();
}

void IMAPSetupView::loadAccount() {
    if (!model_) {
        return;
    }
    // The state decides whether this id was already loaded; a repeat call for the same id keeps
    // what the user typed.
    state_.loadAccount(model_->accounts(), model_->imapSetupAccountID());
    showState();
}

void IMAPSetupView::updateTitle() {
    if (!model_) {
        return;
    }
    const bool renewing =
        IMAPSetupState::editingAccount(model_->accounts(), model_->imapSetupAccountID())
            .has_value();
    // An id that is set but matches no listed account counts as adding, not renewing.
    setWindowTitle(renewing ? renewTitle : addTitle);
}

void IMAPSetupView::updateButtons() {
    const bool signingIn = model_ && model_->signingIn();
    progress_->setVisible(signingIn);
    // Sign In needs a live model, a non-empty add command and a complete form with no sign-in
    // running.
    signIn_->setEnabled(model_ && commands_.addIMAPAccount && state_.canSignIn(signingIn));
}

void IMAPSetupView::signIn() {
    // The enabled state is checked again, so any route into signIn obeys the same rule as the
    // button.
    if (!signIn_->isEnabled()) {
        return;
    }
    // The values of this moment: later edits do not reach this sign-in.
    const std::string email = text::trimSpacesAndTabs(state_.email);
    const std::string name = text::trimSpacesAndTabs(state_.name);
    const ServerSettings settings = state_.settings;
    const std::string password = state_.password;
    // The QPointers let the task see whether the dialog or the model was destroyed before the call
    // finished.
    QPointer<IMAPSetupView> view(this);
    QPointer<AppModel> model = model_;
    auto add = commands_.addIMAPAccount;
    // Not bound to the window: a cancelled form's sign-in still finishes.
    spawn(
        [=]() -> QCoro::Task<> {
            auto call = add(email, name, settings, password);
            co_await call;
            if (model) {
                model->setImapSetupAccountID(std::nullopt);
            }
            if (view) {
                // The password is cleared before accept, so it is not kept in the state.
                view->state_.password.clear();
                view->accept();
            }
        },
        [view](std::exception_ptr error) {
            if (!view) {
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& other) {
                view->state_.error = other.what();
            } catch (...) {
                // An exception not derived from std::exception stores an empty message; the error
                // is still set, so the alert opens with no text.
                view->state_.error = std::string();
            }
            view->showError();
        });
    // The buttons read model_->signingIn() again right after the task is spawned.
    updateButtons();
}

void IMAPSetupView::showError() {
    updateButtons();
    // There is nothing to show when the error was already cleared, as happens once an earlier
    // alert has been dismissed.
    if (!state_.error) {
        return;
    }
    QPointer<IMAPSetupView> view(this);
    // The error is reset when the alert's callback runs; the QPointer covers a dialog destroyed by
    // then.
    openErrorAlert(this, alertTitle, QString::fromStdString(*state_.error), [view] {
        if (view) {
            view->state_.error.reset();
        }
    });
}

void IMAPSetupView::reject() {
    // The setup id is cleared in the model, so it no longer names an account to renew.
    state_.password.clear();
    if (model_) {
        model_->setImapSetupAccountID(std::nullopt);
    }
    QDialog::reject();
}

} // namespace qp
