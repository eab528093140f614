#include "app/shell/Alerts.hpp"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace qp {

namespace {

// Room a title bar takes besides its text: the window icon and the close,
// maximise and minimise buttons of common window managers, and margins.
constexpr int kTitleBarRoom = 160;

// Before each showing (the box measures itself in its own show handler, and
// rebuilds its layout when its icon or buttons change), a spacer as wide as
// the title needs joins the layout's last row.
class AlertTitleFit : public QObject {
public:
    explicit AlertTitleFit(QMessageBox& box) : QObject(&box) { box.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            fit(*static_cast<QMessageBox*>(watched));
        }
        return false;
    }

private:
    void fit(QMessageBox& box) {
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        if (!grid) {
            return;
        }
        int width = alertWidthForTitle(box.windowTitle());
        if (const QScreen* screen = box.screen()) {
            width = std::min(width, screen->availableGeometry().width() * 4 / 5);
        }
        const QMargins margins = grid->contentsMargins();
        width = std::max(0, width - margins.left() - margins.right());
        if (layout_ == grid) {
            spacer_->changeSize(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            grid->invalidate();
            return;
        }
        spacer_ = new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        grid->addItem(spacer_, grid->rowCount(), 0, 1, grid->columnCount());
        layout_ = grid;
    }

    // The spacer belongs to the layout it was put in; a rebuilt layout has none.
    QPointer<QLayout> layout_;
    QSpacerItem* spacer_ = nullptr;
};

} // namespace

QMessageBox* makeAlert(QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    new AlertTitleFit(*box);
    return box;
}

int alertWidthForTitle(const QString& title) {
    // Window managers draw titles in a bold face, often larger than the
    // application's text.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) * 6 / 5 + kTitleBarRoom;
}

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
                            std::function<void()> onDismiss, bool information) {
    QMessageBox* box = makeAlert(parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(information ? QMessageBox::Information : QMessageBox::Warning);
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
