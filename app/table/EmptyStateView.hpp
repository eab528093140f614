#pragma once

#include "EmptyState.hpp"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qp {

class AppModel;
class MessageOperations;

// The view over an empty message list: a busy indicator while a page loads
// (with "Waiting for the server…" once the account waits for its server),
// what keeps the keyring from giving the account's secrets (with a button
// that asks it again), "Sign-In Required" with its button for an account that
// must sign in again,
// "No Messages", or "No Results for “query”". Hidden while there are rows.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(AppModel& model, MessageOperations& operations, QWidget* parent = nullptr);

    EmptyState state() const { return state_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QPushButton* signInButton() const { return signIn_; }
    QPushButton* keyringButton() const { return keyring_; }
    QProgressBar* busyIndicator() const { return busy_; }

    void update();

private:
    AppModel& model_;
    MessageOperations& operations_;
    EmptyState state_ = EmptyState::none;
    QProgressBar* busy_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
    QPushButton* signIn_;
    QPushButton* keyring_;
};

} // namespace qp
