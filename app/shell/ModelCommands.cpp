#include "app/shell/ModelCommands.hpp"

#include "app/model/AppModel.hpp"

#include <QPointer>

namespace qp {

ModelCommands ModelCommands::forModel(AppModel& model) {
    QPointer<AppModel> guard(&model);
    ModelCommands commands;
    commands.labelNoun = [guard](const std::optional<UUID>& accountID) {
        return guard ? QString::fromStdString(guard->labelNoun(accountID))
                     : QStringLiteral("Folder");
    };
    commands.beginCreateLabel = [guard](const std::optional<UUID>& accountID,
                                        const std::optional<MailLabel>& parent) {
        if (guard) {
            guard->beginCreateLabel(accountID, parent, {});
        }
    };
    commands.beginRenameLabel = [guard](const MailLabel& label, const UUID& accountID) {
        if (guard) {
            guard->beginRenameLabel(label, accountID);
        }
    };
    commands.commitLabelEdit = [guard](const LabelEdit& edit, const std::string& text) {
        if (guard) {
            AppModel* model = guard;
            model->spawnTask([model, edit, text]() { return model->commitLabelEdit(edit, text); });
        }
    };
    commands.deleteLabel = [guard](const LabelDeletion& deletion) {
        if (guard) {
            AppModel* model = guard;
            model->spawnTask([model, deletion]() { return model->deleteLabel(deletion); });
        }
    };
    commands.signIn = [guard](ProviderKind kind) {
        if (guard) {
            AppModel* model = guard;
            model->spawnTask([model, kind]() { return model->signIn(kind); });
        }
    };
    return commands;
}

} // namespace qp
