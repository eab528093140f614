#pragma once

#include "app/settings/IMAPSetupState.hpp"
#include "app/settings/SettingsCommands.hpp"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qp {

class AppModel;

// The "imap-setup" window: adds an IMAP/SMTP account, or renews the one the
// model names in imapSetupAccountID. The server fields follow the address
// until the user edits one of them; "Sign In" hands everything to the model,
// which verifies both servers before it stores anything. A failure shows in
// the form's own alert and keeps every entry.
class IMAPSetupView : public QDialog {
    Q_OBJECT
public:
    static constexpr int formWidth = 520;
    static inline const QString emailPlaceholder = QStringLiteral("name@example.com");
    static inline const QString addTitle = QStringLiteral("Add IMAP Account");
    static inline const QString renewTitle = QStringLiteral("Sign In Again");
    static inline const QString alertTitle = QStringLiteral("Couldn’t Sign In");

    IMAPSetupView(AppModel& model, SettingsCommands commands, QWidget* parent = nullptr);

    const IMAPSetupState& state() const { return state_; }

    // "Sign In" (Return while it is enabled).
    void signIn();
    // "Cancel", Escape and the window's close button: forgets the password and
    // the account to renew. A sign-in already running goes on.
    void reject() override;

private:
    struct ServerRow {
        QLineEdit* host;
        QLineEdit* port;
        QComboBox* security;
    };
    ServerRow makeServerRow(std::string ServerSettings::*host, std::int64_t ServerSettings::*port,
                            ConnectionSecurity ServerSettings::*security);
    void loadAccount();
    // Shows the state in the fields; the user's own typing is never undone.
    void showState();
    void showServerRow(const ServerRow& row, const std::string& host, std::int64_t port,
                       ConnectionSecurity security);
    void updateTitle();
    void updateButtons();
    void showError();

    QPointer<AppModel> model_;
    SettingsCommands commands_;
    IMAPSetupState state_;

    QLineEdit* name_;
    QLineEdit* email_;
    QLineEdit* password_;
    QToolButton* serversToggle_;
    QWidget* servers_;
    QLineEdit* username_;
    ServerRow imap_{};
    ServerRow smtp_{};
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* signIn_;
};

} // namespace qp
