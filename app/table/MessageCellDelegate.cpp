/*
 * Paints the Unread and Subject cells itself and hands every other column to the stock delegate.
 * For both columns, the style draws background, selection and focus with the text removed. The
 * cell is then drawn over: a centred dot for unread rows, or the subject elided to the text rect
 * followed by the snippet in whatever width remains. On selected rows the dot and text use the
 * highlighted-text colour.
 */
#include "MessageCellDelegate.hpp"

#include "MessageColumns.hpp"
#include "MessageTableModel.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace qp {

void MessageCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto column = static_cast<MessageColumn>(index.column());
    if (column != MessageColumn::unread && column != MessageColumn::subject) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // initStyleOption fills in the model's text and font. The text is taken and cleared so that
    // drawControl paints the cell without it.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString subject = item.text;
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as every other cell.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    if (column == MessageColumn::unread) {
        if (index.data(MessageTableModel::UnreadRole).toBool()) {
            const QRect area = option.rect;
            // Centred on the cell rect. For a 14-pixel rect starting at x 0, center().x() is 6,
            // and 6 − 3.5 + 0.5 puts the dot at 3 to 10.
            const QRectF dot(area.center().x() - dotDiameter / 2.0 + 0.5,
                             area.center().y() - dotDiameter / 2.0 + 0.5, dotDiameter, dotDiameter);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(
                option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
            painter->drawEllipse(dot);
        }
        // Restores before the early return so the painter's save is balanced.
        painter->restore();
        return;
    }

    // The style's text rect keeps the subject aligned with the text of the stock cells.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
    const QFont subjectFont = item.font;
    QFontMetrics subjectMetrics(subjectFont);
    const QString shownSubject = subjectMetrics.elidedText(subject, Qt::ElideRight, text.width());
    painter->setFont(subjectFont);
    painter->setPen(option.palette.color(role));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownSubject);

    const QString snippet = index.data(MessageTableModel::SnippetRole).toString();
    const int used = subjectMetrics.horizontalAdvance(shownSubject);
    // The snippet is drawn only when the subject fit uncut and room is left. With a 300-pixel rect
    // and a 180-pixel subject, the snippet gets the last 120 pixels. It is prefixed with two
    // spaces and has its whitespace simplified.
    if (!snippet.isEmpty() && shownSubject == subject && used < text.width()) {
        QFont snippetFont = subjectFont;
        // Regular weight, even when the subject's font is bold for an unread row.
        snippetFont.setWeight(QFont::Normal);
        QFontMetrics snippetMetrics(snippetFont);
        QRect rest = text;
        rest.setLeft(text.left() + used);
        const QString shownSnippet = snippetMetrics.elidedText(
            QStringLiteral("  ") + snippet.simplified(), Qt::ElideRight, rest.width());
        painter->setFont(snippetFont);
        QColor colour =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
        painter->setPen(colour);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          shownSnippet);
    }
    painter->restore();
}

} // namespace qp
