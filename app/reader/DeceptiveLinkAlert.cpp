/*
 * Builds and opens the non-modal warning shown before a deceptive link opens. Its title and
 * informative text come from ReaderText, and plain text is forced on both labels.
 */
#include "app/reader/DeceptiveLinkAlert.hpp"

#include "app/reader/ReaderText.hpp"
#include "app/shell/Alerts.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace qp {

QMessageBox* showDeceptiveLinkAlert(QWidget* parent, const LinkRecord& link, bool stripTracking,
                                    std::function<void()> openAnyway) {
    auto* alert = makeAlert(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    // Plain text keeps text taken from the message from being read as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromUtf8(ReaderText::deceptiveTitle));
    alert->setInformativeText(ReaderText::warningText(link, stripTracking));
    // The standard Cancel button is given its label explicitly.
    QPushButton* cancel = alert->addButton(QMessageBox::Cancel);
    cancel->setText(QStringLiteral("Cancel"));
    QPushButton* open =
        alert->addButton(QString::fromUtf8(ReaderText::openAnyway), QMessageBox::AcceptRole);
    // Return and Escape both keep the link closed: opening it takes a
    // deliberate choice.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // The connection has the alert as context, so it ends when the alert deletes itself on close.
    QObject::connect(open, &QPushButton::clicked, alert,
                     [openAnyway = std::move(openAnyway)] { openAnyway(); });
    // The informative text's label guesses its format on its own.
    if (auto* informative =
            alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    alert->open();
    return alert;
}

} // namespace qp
