#pragma once

#include "app/model/LabelRequests.hpp"
#include "model/MailLabel.hpp"
#include "model/ProviderKind.hpp"
#include "util/UUID.hpp"

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace qp {

class AppModel;

// The model operations that the windows start, as one value the windows are
// made with: the application passes forModel(model), tests pass recorders.
// Each returns at once; the asynchronous ones run as tasks of the model.
struct ModelCommands {
    // "Label" for a Google account, else "Folder" (also for none or an
    // unknown id).
    std::function<QString(const std::optional<UUID>& accountID)> labelNoun;
    // New create or rename requests for the label dialogs.
    std::function<void(const std::optional<UUID>& accountID,
                       const std::optional<MailLabel>& parent)>
        beginCreateLabel;
    std::function<void(const MailLabel& label, const UUID& accountID)> beginRenameLabel;
    // The dialogs' answers: the name is handed over unchanged.
    std::function<void(const LabelEdit& edit, const std::string& name)> commitLabelEdit;
    std::function<void(const LabelDeletion& deletion)> deleteLabel;
    // Web sign-in of a new Google or Microsoft account.
    std::function<void(ProviderKind kind)> signIn;
    // Quit (Ctrl+Q): the application decides when; none quits at once.
    std::function<void()> quit;

    static ModelCommands forModel(AppModel& model);
};

} // namespace qp
