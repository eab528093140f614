/*
 * Shows a message's attachments as buttons in a frameless scroll area with both bars off.
 * setAttachments rebuilds every button each time, and each click emits saveRequested with the
 * matching stored attachment.
 */
#include "app/reader/AttachmentsBar.hpp"

#include "app/reader/ReaderText.hpp"
#include "app/shell/ShellText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace qp {

AttachmentsBar::AttachmentsBar(QWidget* parent) : QWidget(parent) {
    auto* scroll = new QScrollArea(this);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    row_ = new QHBoxLayout(content);
    row_->setContentsMargins(20, 8, 20, 8);
    row_->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Attachments:"), content);
    title->setForegroundRole(QPalette::PlaceholderText);
    row_->addWidget(title);
    // The stretch stays last, so buttons inserted before it pack to the left after the title.
    row_->addStretch(1);
    scroll->setWidget(content);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setVisible(false);
}

void AttachmentsBar::setAttachments(std::vector<MailAttachment> attachments) {
    // The old buttons go before the attachments they index into are replaced, so no stale button
    // can be clicked.
    for (QPushButton* button : buttons_) {
        delete button;
    }
    buttons_.clear();
    attachments_ = std::move(attachments);
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
        const MailAttachment& attachment = attachments_[i];
        // "&" would become a mnemonic in a button title.
        auto* button = new QPushButton(
            ReaderText::attachmentTitle(attachment).replace(QLatin1Char('&'), QStringLiteral("&&")),
            row_->parentWidget());
        button->setToolTip(plainToolTip(ReaderText::attachmentTooltip(attachment)));
        connect(button, &QPushButton::clicked, this,
                [this, i] { emit saveRequested(attachments_[i]); });
        // count() - 1 is the stretch's slot: with the title, two buttons and the stretch (count
        // 4), the new button goes in at 3.
        row_->insertWidget(row_->count() - 1, button);
        buttons_.push_back(button);
    }
    setVisible(!attachments_.empty());
}

} // namespace qp
