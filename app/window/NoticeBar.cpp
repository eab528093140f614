/*
 * Shows AppModel's background notice as a band holding an information icon, the wrapped text and
 * an OK button. noticeChanged follows backgroundNoticeChanged: it fills in the text and shows the
 * band, or hides the band when there is no notice. OK clears the notice in the model, and the band
 * is then hidden through that same path.
 */
#include "app/window/NoticeBar.hpp"

#include "app/model/AppModel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace qp {

NoticeBar::NoticeBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_StyledBackground);
    // The tooltip colours: information, set apart from the list above.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);

    auto* icon = new QLabel(this);
    // Twice the style's small icon size: 16 px gives a 32 px icon.
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) * 2;
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);

    text_ = new QLabel(this);
    // Server texts and addresses are data, never markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(text_, 1);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // Tab focus only, so clicking OK does not take the focus away from the list.
    ok_->setFocusPolicy(Qt::TabFocus);
    // Not auto-default, so Enter does not press it.
    ok_->setAutoDefault(false);
    layout->addWidget(ok_, 0, Qt::AlignTop);
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->setBackgroundNotice(std::nullopt);
        }
    });

    connect(&model, &AppModel::backgroundNoticeChanged, this, &NoticeBar::noticeChanged);
    // Picks up a notice the model already holds.
    noticeChanged();
}

void NoticeBar::noticeChanged() {
    if (!model_ || !model_->backgroundNotice()) {
        // When OK had the focus, hiding passes it on to the content.
        hide();
        return;
    }
    text_->setText(QString::fromStdString(*model_->backgroundNotice()));
    show();
}

} // namespace qp
