#include "app/shell/Alerts.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace qp {

QPushButton* alertOKButton(QMessageBox& box) {
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    return ok;
}

void setAlertMessage(QMessageBox& box, const QString& message) {
    box.setInformativeText(message);
    // QMessageBox makes the label for the informative text itself and lets it
    // guess rich text; the message is data.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(message);
    }
}

QMessageBox* openErrorAlert(QWidget* parent, const QString& title, const QString& message,
                            std::function<void()> onDismiss) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    setAlertMessage(*box, message);
    alertOKButton(*box);
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(onDismiss)](int) {
        if (done) {
            done();
        }
    });
    box->open();
    return box;
}

} // namespace qp
