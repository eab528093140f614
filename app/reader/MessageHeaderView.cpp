/*
 * Lays out the reader's header as a bold subject above a grid of right-aligned titles and their
 * values, with To and Cc in capped labels. setTexts fills every field and hides the whole Cc row
 * when its text is empty. setTextSize restyles every label at once.
 */
#include "app/reader/MessageHeaderView.hpp"

#include "app/reader/CappedLabel.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qp {

namespace {

QLabel* plainLabel(QWidget* parent, bool selectable) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) {
        // Selection is offered only where the caller asks for it: the subject and From, but not
        // the titles or the date.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    return label;
}

QLabel* titleLabel(const char* text, QWidget* parent) {
    auto* label = plainLabel(parent, false);
    label->setText(QString::fromUtf8(text));
    // Titles never wrap, so the title column keeps its width while values wrap inside the
    // stretched second column.
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

} // namespace

MessageHeaderView::MessageHeaderView(QWidget* parent)
    : QWidget(parent), subject_(plainLabel(this, true)), from_(plainLabel(this, true)),
      to_(new CappedLabel(recipientLines, this)), ccTitle_(titleLabel("Cc:", this)),
      cc_(new CappedLabel(recipientLines, this)), date_(plainLabel(this, false)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(3);
    layout->addWidget(subject_);
    layout->addSpacing(2);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->addWidget(titleLabel("From:", this), 0, 0);
    grid->addWidget(from_, 0, 1);
    grid->addWidget(titleLabel("To:", this), 1, 0);
    grid->addWidget(to_, 1, 1);
    grid->addWidget(ccTitle_, 2, 0);
    grid->addWidget(cc_, 2, 1);
    grid->addWidget(titleLabel("Date:", this), 3, 0);
    grid->addWidget(date_, 3, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // The field rows are in the secondary colour.
    for (QLabel* label : findChildren<QLabel*>()) {
        // The title labels were also created with this as parent, so findChildren reaches them
        // too.
        if (label != subject_) {
            label->setForegroundRole(QPalette::PlaceholderText);
        }
    }
    setTextSize(13);
}

void MessageHeaderView::setTexts(const Texts& texts) {
    subject_->setText(texts.subject);
    from_->setText(texts.from);
    to_->setFullText(texts.to);
    cc_->setFullText(texts.cc);
    ccTitle_->setVisible(!texts.cc.isEmpty());
    cc_->setVisible(!texts.cc.isEmpty());
    date_->setText(texts.date);
}

void MessageHeaderView::setTextSize(double points) {
    QFont base = font();
    base.setPointSizeF(points);
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setFont(base);
    }
    QFont bold = base;
    bold.setBold(true);
    // Set after the loop that gives every label the base font, so the subject ends up bold.
    subject_->setFont(bold);
}

bool MessageHeaderView::ccShown() const {
    // isHidden reads the row's own flag, so it answers correctly even while the whole view is not
    // shown.
    return !cc_->isHidden();
}

} // namespace qp
