#pragma once

#include "app/shell/ModelCommands.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace qp {

class AppModel;

// What the main window shows while there is no account: a greeting and the
// three ways to add the first one. Google's button is the default one.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(AppModel& model, ModelCommands commands,
                std::function<void(const QString& id)> openWindow, QWidget* parent = nullptr);

    QPushButton* googleButton() const { return google_; }
    QPushButton* microsoftButton() const { return microsoft_; }
    QPushButton* imapButton() const { return imap_; }

    static inline const QString title = QStringLiteral("Welcome to Quillpost");
    static inline const QString description = QStringLiteral(
        "Add an account to get started. Google accounts sign in on Google's own page, so "
        "Quillpost never sees that password. Other providers sign in over IMAP with a password "
        "kept in your system keyring.");

private:
    void update();

    QPointer<AppModel> model_;
    ModelCommands commands_;
    std::function<void(const QString&)> openWindow_;
    QPushButton* google_;
    QPushButton* microsoft_;
    QPushButton* imap_;
};

} // namespace qp
