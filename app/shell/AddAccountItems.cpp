/*
 * Makes the three add-account actions on a host widget and keeps them in step with the model. The
 * sign-in items pass their provider to commands_.signIn. The IMAP item clears the model's setup
 * account and opens the IMAP setup window through openWindow_. update runs once at construction
 * and again on each signingInChanged. It sets each item's enabled state and hover text from the
 * model's busy flag and from unavailableReason.
 */
#include "app/shell/AddAccountItems.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/SignInFlows.hpp"
#include "app/shell/WindowManager.hpp"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace qp {

// The object is a child of host, so it and its connections end with host; the actions are host's
// children too.
AddAccountItems::AddAccountItems(AppModel& model, ModelCommands commands,
                                 std::function<void(const QString& id)> openWindow, QWidget& host)
    : QObject(&host), model_(&model), commands_(std::move(commands)),
      openWindow_(std::move(openWindow)) {
    google_ = new QAction(googleTitle, &host);
    microsoft_ = new QAction(microsoftTitle, &host);
    imap_ = new QAction(imapTitle, &host);
    host.addActions({google_, microsoft_, imap_});
    // A greyed-out item says why on hover.
    if (auto* menu = qobject_cast<QMenu*>(&host)) {
        menu->setToolTipsVisible(true);
    }
    connect(google_, &QAction::triggered, this, [this] {
        if (commands_.signIn) {
            commands_.signIn(ProviderKind::google);
        }
    });
    connect(microsoft_, &QAction::triggered, this, [this] {
        if (commands_.signIn) {
            commands_.signIn(ProviderKind::microsoft);
        }
    });
    connect(imap_, &QAction::triggered, this, [this] {
        if (!model_) {
            return;
        }
        // The setup window then adds a new account rather than renewing one.
        model_->setImapSetupAccountID(std::nullopt);
        if (openWindow_) {
            openWindow_(WindowManager::imapSetupID);
        }
    });
    connect(&model, &AppModel::signingInChanged, this, &AddAccountItems::update);
    update();
}

// Only the two sign-in items can be unavailable; the IMAP item, any other action or a destroyed
// model get an empty reason.
QString AddAccountItems::unavailableReason(const QAction* item) const {
    if (!model_ || (item != google_ && item != microsoft_)) {
        return {};
    }
    const bool google = item == google_;
    // The item is usable when the build answers for its provider's client-id key.
    if (model_->build().infoPlistString(google ? "QPGoogleClientID" : "QPMicrosoftClientID")) {
        return {};
    }
    return QString::fromStdString(
        signInNotConfiguredText(google ? ProviderKind::google : ProviderKind::microsoft));
}

void AddAccountItems::update() {
    if (!model_) {
        return;
    }
    const bool busy = model_->signingIn();
    for (QAction* item : {google_, microsoft_}) {
        const QString reason = unavailableReason(item);
        item->setEnabled(!busy && reason.isEmpty());
        // Without a reason the item's own title is the hover text, which also replaces a reason
        // set earlier.
        item->setToolTip(reason.isEmpty() ? item->text() : reason);
    }
    imap_->setEnabled(!busy);
}

} // namespace qp
