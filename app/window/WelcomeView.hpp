#pragma once

#include "app/shell/ModelCommands.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QPushButton;

namespace qp {

class AddAccountItems;
class AppModel;

// What the main window shows while there is no account: a greeting and the
// three ways to add the first one (the add-account items as buttons: the
// same enable rules and actions). Google's button is the default one.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(AppModel& model, ModelCommands commands,
                std::function<void(const QString& id)> openWindow, QWidget* parent = nullptr);

    QPushButton* googleButton() const { return google_; }
    QPushButton* microsoftButton() const { return microsoft_; }
    QPushButton* imapButton() const { return imap_; }
    // Why sign-in buttons stay disabled in this build (hidden when none do).
    QLabel* unavailableNote() const { return note_; }
    // The greeting, the buttons and the note: what a window opened from this
    // screen should leave in sight.
    QWidget* content() const { return content_; }

    static inline const QString title = QStringLiteral("Welcome to Quillpost");
    static inline const QString description = QStringLiteral(
        "Add an account to get started. Google accounts sign in on Google's own page, so "
        "Quillpost never sees that password. Other providers sign in over IMAP with a password "
        "kept in your system keyring.");

private:
    // The button shows the action's enabled state and triggers it.
    static void bind(QPushButton* button, QAction* action);

    AddAccountItems* items_;
    QWidget* content_;
    QPushButton* google_;
    QPushButton* microsoft_;
    QPushButton* imap_;
    QLabel* note_;
};

} // namespace qp
