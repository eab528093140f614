#include "app/settings/SettingsCommands.hpp"

#include "app/model/AppModel.hpp"

#include <QPointer>

namespace qp {

SettingsCommands SettingsCommands::forModel(AppModel& model,
                                            std::function<void(const QString& id)> openWindow) {
    SettingsCommands commands;
    QPointer<AppModel> guarded(&model);
    // Renewing an IMAP account needs only the model's request and the window;
    // the browser sign-in and the list edits arrive with account management.
    commands.signInAgain = [guarded, openWindow](const Account& account) {
        if (!guarded || account.provider != ProviderKind::imap) {
            return;
        }
        guarded->setImapSetupAccountID(account.id);
        if (openWindow) {
            openWindow(QStringLiteral("imap-setup"));
        }
    };
    return commands;
}

} // namespace qp
