/*
 * Saves a message attachment to a file the user picks. save opens a non-modal save dialog at
 * proposedPath, and the dialog's fileSelected handler passes the attachment bytes to write. write
 * turns a FileWriteError into a MailError, and save hands any exception to onError.
 */
#include "app/reader/AttachmentSaver.hpp"

#include "app/model/SaveFile.hpp"
#include "app/platform/SaveFileDialog.hpp"
#include "app/reader/ReaderText.hpp"
#include "model/MailError.hpp"

#include <QDir>
#include <QFileDialog>

namespace qp::AttachmentSaver {

QString proposedPath(const MailAttachment& attachment) {
    return QDir(downloadsFolder()).filePath(ReaderText::attachmentName(attachment));
}

void write(const QString& path, const std::string& data) {
    try {
        writeFileAtomically(path, data);
    } catch (const FileWriteError& error) {
        throw MailError::unsupported("Couldn't save the attachment: " + error.reason());
    }
}

void save(QWidget* parent, const MailAttachment& attachment,
          std::function<void(std::exception_ptr)> onError) {
    // The lambda below copies the attachment's data, so the attachment passed in may be gone
    // before the user picks a file.
    auto* dialog = new QFileDialog(parent, QString(), proposedPath(attachment));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Deleting on close frees the dialog after either accept or cancel; the connection, made with
    // the dialog as context, goes with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [data = attachment.data, onError = std::move(onError)](const QString& path) {
                         if (path.isEmpty()) {
                             return;
                         }
                         try {
                             write(path, data);
                         } catch (...) {
                             // With no onError set, a failed write is dropped without notice.
                             if (onError) {
                                 onError(std::current_exception());
                             }
                         }
                     });
    dialog->open();
}

} // namespace qp::AttachmentSaver
