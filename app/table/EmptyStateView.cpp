/*
 * A widget shown over the message list while it has no rows. update recomputes the EmptyState from
 * the model each time one of the model's listed signals fires. It then shows or hides the busy
 * bar, icon, labels and the two buttons, and sets their texts. A server that has not answered
 * counts as loading but gets its own title and description. The buttons hand work back to the
 * model: unlocking the keyring, or signing the current account in again through MessageOperations.
 */
#include "EmptyStateView.hpp"

#include "MessageOperations.hpp"
#include "app/model/AppModel.hpp"
#include "app/shell/Fonts.hpp"
#include "app/shell/Icons.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp {

EmptyStateView::EmptyStateView(AppModel& model, MessageOperations& operations, QWidget* parent)
    : QWidget(parent), model_(model), operations_(operations), busy_(new QProgressBar(this)),
      icon_(new QLabel(this)), title_(new QLabel(this)), description_(new QLabel(this)),
      signIn_(new QPushButton(tr("Sign In\u2026"), this)), keyring_(new QPushButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    // A range of 0 to 0 makes the progress bar indeterminate, showing busy animation instead of a
    // percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumWidth(120);
    layout->addWidget(busy_, 0, Qt::AlignHCenter);
    icon_->setPixmap(symbolIcon("tray").pixmap(48, 48));
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    QFont titleFont = title_->font();
    // The title is 1.5 times the label's default size, e.g. 10 pt becomes 15 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    for (QLabel* label : {title_, description_}) {
        // The query and the address are data.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        // The full width, so a long address or query wraps instead of being cut.
        layout->addWidget(label);
    }
    description_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(signIn_, 0, Qt::AlignHCenter);
    layout->addWidget(keyring_, 0, Qt::AlignHCenter);
    layout->addStretch();

    // One button serves all keyring problem kinds; update sets its text. The unlock runs as a
    // model task capturing only the model's address.
    connect(keyring_, &QPushButton::clicked, this, [this] {
        AppModel* model = &model_;
        model_.spawnTask([model] { return model->unlockKeyring(); });
    });
    connect(signIn_, &QPushButton::clicked, this, [this] {
        // The account is looked up at click time, and with no current account the click does
        // nothing.
        if (const auto account = model_.currentAccount()) {
            operations_.signInAgain(*account);
        }
    });
    // update runs on each of these signals. An input to the state that changes without one of them
    // shows only at the next update.
    for (auto signal :
         {&AppModel::messagesChanged, &AppModel::isLoadingChanged, &AppModel::needsReauthChanged,
          &AppModel::searchTextChanged, &AppModel::sidebarSelectionChanged,
          &AppModel::accountsChanged, &AppModel::signingInChanged,
          &AppModel::keyringProblemsChanged, &AppModel::waitingForServerChanged}) {
        connect(&model_, signal, this, &EmptyStateView::update);
    }
    // The first update makes the view match the model before any signal arrives.
    update();
}

void EmptyStateView::update() {
    const auto account = model_.currentAccount();
    // Only the account ids of the keyring problems are needed to choose the state. The problem
    // itself is read again below.
    std::set<UUID> keyringBlocked;
    for (const auto& [id, problem] : model_.keyringProblems()) {
        keyringBlocked.insert(id);
    }
    // A server that keeps silent with nothing stored to stand in: still
    // loading, as far as the empty list can tell, and said in words, so a
    // busy bar does not spin on for minutes without a reason.
    const bool waiting = account && model_.isWaitingForServer(account->id);
    // Waiting for the server is folded into loading, so it outranks the keyring and sign-in states
    // just as loading does.
    state_ = emptyStateFor(!model_.messages().empty(), model_.isLoading() || waiting, account,
                           model_.needsReauth(), model_.searchText(), keyringBlocked);
    // Waiting text shows even when the model is also loading, as long as this account waits.
    const bool waitingShown = state_ == EmptyState::loading && waiting;
    setVisible(state_ != EmptyState::none);
    busy_->setVisible(state_ == EmptyState::loading);
    icon_->setVisible(state_ == EmptyState::noMessages);
    title_->setVisible(waitingShown ||
                       (state_ != EmptyState::none && state_ != EmptyState::loading));
    description_->setVisible(waitingShown || state_ == EmptyState::signInRequired ||
                             state_ == EmptyState::keyringProblem ||
                             state_ == EmptyState::noResults);
    keyring_->setVisible(state_ == EmptyState::keyringProblem);
    signIn_->setVisible(state_ == EmptyState::signInRequired);
    // The button stays disabled while a sign-in is already under way, even when visible.
    signIn_->setEnabled(!model_.signingIn());
    switch (state_) {
    case EmptyState::keyringProblem: {
        // This state only comes with a current account whose id is a key of keyringProblems, so
        // account can be dereferenced and at() finds the entry.
        const KeyringProblem& problem = model_.keyringProblems().at(account->id);
        switch (problem.kind) {
        case KeyringProblem::Kind::locked:
            title_->setText(tr("Keyring Locked"));
            keyring_->setText(tr("Unlock Keyring\u2026"));
            break;
        case KeyringProblem::Kind::unavailable:
            title_->setText(tr("No Keyring"));
            keyring_->setText(tr("Try Again"));
            break;
        case KeyringProblem::Kind::failed:
            title_->setText(tr("Keyring Error"));
            keyring_->setText(tr("Try Again"));
            break;
        }
        description_->setText(QString::fromStdString(problem.text));
        break;
    }
    case EmptyState::signInRequired:
        title_->setText(tr("Sign-In Required"));
        // As with the keyring case, signInRequired implies a current account.
        description_->setText(QString::fromStdString(account->email) +
                              tr(" needs to sign in again."));
        break;
    // The description keeps its old text here but is hidden for noMessages.
    case EmptyState::noMessages:
        title_->setText(tr("No Messages"));
        break;
    case EmptyState::noResults:
        title_->setText(
            tr("No Results for \u201C%1\u201D").arg(QString::fromStdString(model_.searchText())));
        description_->setText(tr("Check the spelling or try a new search."));
        break;
    // Plain loading shows only the busy bar. Title and description are hidden and keep their old
    // text.
    case EmptyState::loading:
        if (waitingShown) {
            title_->setText(tr("Waiting for the server\u2026"));
            description_->setText(
                tr("The server has not answered yet. The messages show as soon as they arrive."));
        }
        break;
    case EmptyState::none:
        break;
    }
}

} // namespace qp
