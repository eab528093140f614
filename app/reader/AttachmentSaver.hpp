#pragma once

#include "model/MailAttachment.hpp"

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace qp::AttachmentSaver {

// Where the save dialog proposes to put the attachment: the user's Downloads
// folder (else home) and the attachment's cleaned name.
QString proposedPath(const MailAttachment& attachment);

// Writes data to path atomically (a failed write leaves an existing file as
// it was); throws MailError with the reason on failure.
void write(const QString& path, const std::string& data);

// Asks where to save (a non-blocking dialog) and writes there; a failure goes
// to onError. Nothing happens when the user cancels.
void save(QWidget* parent, const MailAttachment& attachment,
          std::function<void(std::exception_ptr)> onError);

} // namespace qp::AttachmentSaver
