#pragma once

#include <QStyledItemDelegate>

namespace qp {

// Draws the two cells the table's stock painting cannot: the unread dot (a
// 7 × 7 circle in the highlight colour) and the Subject cell, whose subject
// (semibold when unread) is followed on the same line by two spaces and the
// snippet in the placeholder colour at regular weight, cut off at the end.
class MessageCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    static constexpr int dotDiameter = 7;
};

} // namespace qp
