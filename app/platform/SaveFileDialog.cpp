/*
 * Shows a save-mode file dialog without blocking and lets a coroutine wait for it through the
 * Finished awaiter. Finished resumes on the dialog's finished or destroyed signal, whichever comes
 * first. downloadsFolder picks the starting folder.
 */
#include "app/platform/SaveFileDialog.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <coroutine>
#include <memory>

namespace qp {

namespace {

// Resumes the waiting coroutine, on the next event-loop turn, with the
// dialog's result once it has finished, or as cancelled when the dialog goes
// away first (its window closed with it); once either way.
struct Finished {
    QFileDialog* dialog;
    int result = QDialog::Rejected;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        // The flag is shared so the finished and destroyed handlers resume the coroutine at most
        // once between them.
        auto fired = std::make_shared<bool>(false);
        auto resume = [fired, waiting] {
            *fired = true;
            // Queued, so the coroutine resumes after the signal handler returns rather than inside
            // the dialog's own emission.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        };
        QObject::connect(dialog, &QDialog::finished, dialog, [this, fired, resume](int code) {
            if (!*fired) {
                result = code;
                resume();
            }
        });
        QObject::connect(dialog, &QObject::destroyed, [fired, resume] {
            if (!*fired) {
                resume();
            }
        });
    }
    int await_resume() const noexcept { return result; }
};

} // namespace

QString downloadsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // A location that is empty or is not an existing folder falls back to the home folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QCoro::Task<std::optional<QString>> SaveFileDialog::chooseSaveLocation(QString proposedName,
                                                                       QString mimeType) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent_);
    // Deletion stays with this coroutine, so the dialog still exists to read selectedFiles after
    // it finishes.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({mimeType});
    dialog->setDirectory(downloadsFolder());
    dialog->selectFile(proposedName);
    dialog->setWindowTitle(QStringLiteral("Save As"));
    Finished finished{dialog.data()};
    dialog->open();
    const int result = co_await finished;
    std::optional<QString> chosen;
    // The QPointer is null if the dialog was destroyed first; then result stays Rejected and
    // nothing is returned.
    if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().constFirst();
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace qp
