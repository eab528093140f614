#pragma once

#include "app/model/FileDialog.hpp"

#include <QPointer>
#include <QWidget>

namespace qp {

// Where saved files go first: the user's Downloads folder when there is one,
// else the home folder.
QString downloadsFolder();

// "Save As…" on the desktop: a QFileDialog in save mode, window-modal to
// `parent` and opened with open(), so no nested event loop runs; the model's
// coroutine waits for the dialog to finish. It starts in downloadsFolder().
class SaveFileDialog final : public FileDialog {
public:
    explicit SaveFileDialog(QWidget* parent = nullptr) : parent_(parent) {}

    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString proposedName,
                                                           QString mimeType) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace qp
