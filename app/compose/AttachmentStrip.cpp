/*
 * Shows a draft's attachments as a horizontal row of chips inside a scroll area. setAttachments
 * rebuilds every chip from the given list each time it is called. Each chip's remove button
 * reports the attachment's id through removeRequested and changes nothing itself. The row's layout
 * ends with a stretch, added once in the constructor and kept across rebuilds, so the chips pack
 * to the left.
 */
#include "app/compose/AttachmentStrip.hpp"

#include "app/shell/Fonts.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"

#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QToolButton>
#include <QVBoxLayout>

namespace qp {

AttachmentStrip::AttachmentStrip(QWidget* parent)
    : QScrollArea(parent), row_(new QWidget), layout_(new QHBoxLayout(row_)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row widget is resized to the viewport, filling its height.
    setWidgetResizable(true);
    setBackgroundRole(QPalette::AlternateBase);
    // Both the scroll area and the row use AlternateBase, so the strip shows as one band of
    // colour.
    row_->setBackgroundRole(QPalette::AlternateBase);
    layout_->setContentsMargins(16, 8, 16, 8);
    layout_->setSpacing(12);
    layout_->addStretch(1);
    setWidget(row_);
}

QIcon AttachmentStrip::iconForMimeType(const QString& mimeType) {
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (type.isValid()) {
        if (QIcon::hasThemeIcon(type.iconName())) {
            return QIcon::fromTheme(type.iconName());
        }
        if (QIcon::hasThemeIcon(type.genericIconName())) {
            return QIcon::fromTheme(type.genericIconName());
        }
    }
    static const QFileIconProvider provider;
    return provider.icon(QFileIconProvider::File);
}

void AttachmentStrip::setAttachments(const std::vector<OutgoingAttachment>& attachments) {
    // Everything but the last item, the stretch, is removed. Deleting a chip also deletes its
    // labels and button, which are its children.
    while (layout_->count() > 1) {
        QLayoutItem* item = layout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const OutgoingAttachment& attachment : attachments) {
        auto* chip = new QWidget(row_);
        chip->setObjectName(QStringLiteral("attachment-chip"));
        auto* chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(0, 0, 0, 0);
        chipLayout->setSpacing(6);

        auto* icon = new QLabel(chip);
        // The icon follows the MIME type stored with the attachment, not the file name.
        icon->setPixmap(iconForMimeType(QString::fromStdString(attachment.mimeType))
                            .pixmap(iconSize, iconSize));
        icon->setFixedSize(iconSize, iconSize);
        chipLayout->addWidget(icon);

        auto* column = new QWidget(chip);
        auto* lines = new QVBoxLayout(column);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        const QString filename = QString::fromStdString(attachment.filename);
        auto* name = new QLabel(column);
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(QStringLiteral("attachment-name"));
        // The name is cut in the middle to nameWidth pixels of this label's font; the full name is
        // in the tooltip.
        name->setText(name->fontMetrics().elidedText(filename, Qt::ElideMiddle, nameWidth));
        name->setToolTip(plainToolTip(filename));
        lines->addWidget(name);
        auto* size =
            new QLabel(fileByteCount(static_cast<std::int64_t>(attachment.data.size())), column);
        size->setTextFormat(Qt::PlainText);
        QFont caption = size->font();
        // The size line uses 85% of the label's font size.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        size->setFont(caption);
        QPalette secondary = size->palette();
        secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
        size->setPalette(secondary);
        lines->addWidget(size);
        // The column holding name and size is no wider than nameWidth.
        column->setMaximumWidth(nameWidth);
        chipLayout->addWidget(column);

        auto* remove = new QToolButton(chip);
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon("xmark.circle.fill"));
        if (remove->icon().isNull()) {
            // A text cross stands in when the icon theme has no such symbol.
            remove->setText(QStringLiteral("✕"));
        }
        remove->setToolTip(QStringLiteral("Remove Attachment"));
        remove->setAccessibleName(QStringLiteral("Remove Attachment"));
        // The id is captured by value, so the button names its attachment even after the list is
        // rebuilt.
        const UUID id = attachment.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { emit removeRequested(id); });
        chipLayout->addWidget(remove);

        // Inserting at a running index keeps the chips in the given order, ahead of the stretch.
        layout_->insertWidget(index++, chip);
    }
}

} // namespace qp
