#pragma once

#include "model/Account.hpp"
#include "model/ServerSettings.hpp"
#include "util/UUID.hpp"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstddef>
#include <functional>
#include <set>
#include <string>

namespace qp {

class AppModel;

// The account operations of the model that the settings window and the
// setup form start, as one value they are made with: the application passes
// forModel(model, openWindow), tests pass their own. An operation left empty
// is one this build cannot do yet; its control is disabled.
struct SettingsCommands {
    // Verifies the servers and stores the account; throws what the form shows.
    std::function<QCoro::Task<>(std::string email, std::string name, ServerSettings settings,
                                std::string password)>
        addIMAPAccount;
    std::function<void(const std::string& nickname, const UUID& accountID)> setNickname;
    std::function<void(const std::set<std::size_t>& from, std::size_t to)> moveAccounts;
    std::function<void(const Account& account)> removeAccount;
    // Sent messages whose Sent copy the account still holds for its server
    // (removing the account deletes them).
    std::function<QCoro::Task<int>(UUID accountID)> unfiledSentCopies;
    // IMAP: names the account to renew and opens "imap-setup"; the others
    // sign in through the browser again.
    std::function<void(const Account& account)> signInAgain;
    // "Restart Now": ends this instance only when a new one started.
    std::function<void()> relaunch;

    static SettingsCommands forModel(AppModel& model,
                                     std::function<void(const QString& id)> openWindow);
};

} // namespace qp
