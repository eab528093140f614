/*
 * Builds the ModelCommands the application uses. Each closure holds a QPointer to the model, so
 * after the model is destroyed it does nothing, or labelNoun gives "Folder". labelNoun finds the
 * account by id. The two begin commands hand the model a new LabelEdit through setLabelEdit.
 */
#include "app/shell/ModelCommands.hpp"

#include "app/model/AppModel.hpp"

#include <QPointer>
#include <algorithm>

namespace qp {

ModelCommands ModelCommands::forModel(AppModel& model) {
    QPointer<AppModel> guard(&model);
    ModelCommands commands;
    commands.labelNoun = [guard](const std::optional<UUID>& accountID) {
        if (guard && accountID) {
            const auto& accounts = guard->accounts();
            // A linear search of the model's accounts by id; a missing id gives "Folder".
            const auto found = std::find_if(accounts.begin(), accounts.end(),
                                            [&](const Account& a) { return a.id == *accountID; });
            if (found != accounts.end() && found->provider == ProviderKind::google) {
                return QStringLiteral("Label");
            }
        }
        return QStringLiteral("Folder");
    };
    commands.beginCreateLabel = [guard](const std::optional<UUID>& accountID,
                                        const std::optional<MailLabel>& parent) {
        if (!guard) {
            return;
        }
        // With no account id given, the current account is used; with neither, no edit starts.
        std::optional<UUID> account = accountID;
        if (!account) {
            if (const auto current = guard->currentAccount()) {
                account = current->id;
            }
        }
        if (account) {
            // Each request gets a new random id.
            guard->setLabelEdit(LabelEdit{UUID::random(), *account, LabelEdit::Create{parent, {}}});
        }
    };
    commands.beginRenameLabel = [guard](const MailLabel& label, const UUID& accountID) {
        if (guard) {
            guard->setLabelEdit(LabelEdit{UUID::random(), accountID, LabelEdit::Rename{label}});
        }
    };
    // The label operations and the web sign-in are parts of the model that
    // are not in this build yet; until they are, these do nothing.
    commands.commitLabelEdit = [](const LabelEdit&, const std::string&) {
    };
    commands.deleteLabel = [](const LabelDeletion&) {
    };
    commands.signIn = [](ProviderKind) {
    };
    return commands;
}

} // namespace qp
