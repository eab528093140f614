#pragma once

#include "model/OutgoingMessage.hpp"

#include <QScrollArea>
#include <vector>

class QHBoxLayout;

namespace qp {

// The draft's attachments as a row of chips under the header: icon, file
// name (one line, middle elided, plain text), size, and a button that
// removes the chip. Scrolls sideways without visible scroll bars.
class AttachmentStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int iconSize = 20;
    static constexpr int nameWidth = 180;

    explicit AttachmentStrip(QWidget* parent = nullptr);

    void setAttachments(const std::vector<OutgoingAttachment>& attachments);

    // The icon for a MIME type: its theme icon, else its generic icon, else
    // the desktop's icon for a file.
    static QIcon iconForMimeType(const QString& mimeType);

signals:
    // A chip's remove button: the attachment with this id goes.
    void removeRequested(const UUID& id);

private:
    QWidget* row_;
    QHBoxLayout* layout_;
};

} // namespace qp
