/*
 * Builds the settings commands as lambdas that forward to the model through a guarded pointer. A
 * command called after the model is destroyed does nothing, and the counting command then yields
 * 0.
 */
#include "app/settings/SettingsCommands.hpp"

#include "app/model/AppModel.hpp"

#include <QPointer>

namespace qp {

SettingsCommands SettingsCommands::forModel(AppModel& model,
                                            std::function<void(const QString& id)> openWindow) {
    SettingsCommands commands;
    QPointer<AppModel> guarded(&model);
    // A coroutine: the arguments are moved into the model's call, and awaiting it lets any
    // exception from verification reach the caller that awaits this task.
    commands.addIMAPAccount = [guarded](std::string email, std::string name,
                                        ServerSettings settings,
                                        std::string password) -> QCoro::Task<> {
        if (!guarded) {
            co_return;
        }
        auto adding = guarded->addIMAPAccount(std::move(email), std::move(name),
                                              std::move(settings), std::move(password));
        co_await adding;
    };
    commands.setNickname = [guarded](const std::string& nickname, const UUID& accountID) {
        if (guarded) {
            guarded->setNickname(nickname, accountID);
        }
    };
    commands.moveAccounts = [guarded](const std::set<std::size_t>& from, std::size_t to) {
        if (guarded) {
            guarded->moveAccounts(from, to);
        }
    };
    commands.removeAccount = [guarded](const Account& account) {
        if (guarded) {
            guarded->removeAccount(account);
        }
    };
    // Yields 0 when the model is gone, as if no unfiled Sent copies exist.
    commands.unfiledSentCopies = [guarded](UUID accountID) -> QCoro::Task<int> {
        if (!guarded) {
            co_return 0;
        }
        auto counting = guarded->unfiledSentCopies(accountID);
        co_return co_await counting;
    };
    // The model names the IMAP account to renew; the window is opened here,
    // raised when it is already open.
    commands.signInAgain = [guarded, openWindow](const Account& account) {
        if (!guarded) {
            return;
        }
        // The model is told first, so the setup window made next finds the account to renew.
        // Accounts of any other provider only get the model call.
        guarded->signInAgain(account);
        if (account.provider == ProviderKind::imap && openWindow) {
            openWindow(QStringLiteral("imap-setup"));
        }
    };
    return commands;
}

} // namespace qp
