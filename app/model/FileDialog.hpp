#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace qp {

// The desktop's save dialog, as the model asks it where a file goes. The
// Widgets form lives in app/platform; tests answer with a fixed path or none.
class FileDialog {
public:
    virtual ~FileDialog() = default;

    // Shows the dialog with `proposedName` in its name field, offering the one
    // file type `mimeType`; the chosen path, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QString proposedName,
                                                                   QString mimeType) = 0;
};

} // namespace qp
