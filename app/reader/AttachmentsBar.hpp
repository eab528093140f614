#pragma once

#include "model/MailAttachment.hpp"

#include <QWidget>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace qp {

// "Attachments:" and one button per attachment, "name (size)", in a row that
// scrolls sideways. Hidden when there are none.
class AttachmentsBar : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentsBar(QWidget* parent = nullptr);

    void setAttachments(std::vector<MailAttachment> attachments);
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

signals:
    void saveRequested(const qp::MailAttachment& attachment);

private:
    QHBoxLayout* row_;
    std::vector<QPushButton*> buttons_;
    std::vector<MailAttachment> attachments_;
};

} // namespace qp
