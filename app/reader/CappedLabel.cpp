/*
 * Folds a long plain-text label to maxLines_ lines. refit lays out the full text at the current
 * width with QTextLayout, keeps the first maxLines_ - 1 lines as laid out, and elides the rest
 * into the last line. Resizes and font changes run refit again. A left click that neither selects
 * text nor ends a selection toggles expanded_, which shows the whole text.
 */
#include "app/reader/CappedLabel.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QTextLayout>

namespace qp {

CappedLabel::CappedLabel(int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CappedLabel::setFullText(const QString& text) {
    full_ = text;
    expanded_ = false;
    refit();
}

void CappedLabel::setExpanded(bool expanded) {
    if (expanded_ != expanded) {
        expanded_ = expanded;
        refit();
    }
}

void CappedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void CappedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refit();
    }
}

void CappedLabel::mousePressEvent(QMouseEvent* event) {
    // Read before the base handler runs, since the press may change the selection.
    pressedWithSelection_ = hasSelectedText();
    QLabel::mousePressEvent(event);
}

void CappedLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A drag that selected text, or a click that only cleared a selection,
    // is not a request to fold or unfold.
    if (event->button() == Qt::LeftButton && !hasSelectedText() && !pressedWithSelection_ &&
        (capped_ || expanded_)) {
        setExpanded(!expanded_);
    }
}

void CappedLabel::refit() {
    // This is the width left for text inside the margins; at zero or less, fitting is skipped and
    // the full text shows.
    const int width = contentsRect().width() - 2 * margin();
    QString shown = full_;
    bool capped = false;
    if (width > 0 && !full_.isEmpty()) {
        QTextLayout layout(full_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        int rest = -1;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Stops at the line that would become line maxLines_. With maxLines_ 3, two lines are
            // kept and the rest starts at the third line; with 1, rest is 0.
            if (lines.size() == maxLines_ - 1) {
                rest = line.textStart();
                break;
            }
            lines.append(full_.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (rest >= 0) {
            const QString remainder = full_.mid(rest);
            const QString last = fontMetrics().elidedText(remainder, Qt::ElideRight, width);
            // The text counts as capped only when eliding cut something; a remainder that fits on
            // one line leaves the full text to the label's own wrapping.
            capped = last != remainder;
            if (capped) {
                // Each line is broken where the layout broke it, so the
                // label cannot wrap them into more.
                lines.append(last);
                shown = lines.join(QLatin1Char('\n'));
            }
        }
    }
    capped_ = capped;
    if (expanded_) {
        shown = full_;
    }
    setCursor(capped_ || expanded_ ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // An unchanged text is not set again, so refits from resizes leave the label as it is.
    if (text() != shown) {
        setText(shown);
    }
}

} // namespace qp
