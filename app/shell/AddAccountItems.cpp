#include "app/shell/AddAccountItems.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/WindowManager.hpp"

#include <QAction>
#include <QMenu>

namespace qp {

AddAccountItems::AddAccountItems(AppModel& model, ModelCommands commands,
                                 std::function<void(const QString& id)> openWindow, QMenu& menu)
    : QObject(&menu), model_(&model), commands_(std::move(commands)),
      openWindow_(std::move(openWindow)) {
    google_ = menu.addAction(googleTitle);
    microsoft_ = menu.addAction(microsoftTitle);
    imap_ = menu.addAction(imapTitle);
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

void AddAccountItems::update() {
    if (!model_) {
        return;
    }
    const bool busy = model_->signingIn();
    const BuildSettings& build = model_->build();
    google_->setEnabled(!busy && build.infoPlistString("QPGoogleClientID").has_value());
    microsoft_->setEnabled(!busy && build.infoPlistString("QPMicrosoftClientID").has_value());
    imap_->setEnabled(!busy);
}

} // namespace qp
