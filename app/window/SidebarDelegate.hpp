#pragma once

#include <QStyledItemDelegate>

namespace qp {

// Draws the sidebar's rows: account headers (bold label, and "Sign-in
// required" in orange while the account must sign in again), mailbox and
// label rows (a label indented 14 px per level of depth) with their unread
// count as a badge at the right. All text at the "textSize" preference.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarDelegate(QObject* parent = nullptr);

    void setTextSize(double size);
    double textSize() const { return textSize_; }

    // The fonts the rows are drawn with at the current size.
    QFont rowFont() const;
    QFont headerFont() const;
    QFont reauthFont() const;
    // max(textSize − 2, 10): the "Sign-in required" note never gets tiny.
    static double reauthTextSize(double textSize);
    static constexpr int indentPerLevel = 14;
    static inline const QString reauthText = QStringLiteral("Sign-in required");
    static inline const QString waitingText = QStringLiteral("Waiting for the server…");
    // The account header's note: sign-in first, then a server being waited
    // for, else why the last check failed; empty when there is none.
    static QString accountNote(const QModelIndex& index);

    // The badge's text for a row; empty when the row has none.
    static QString badgeText(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const;

    double textSize_ = 13;
};

} // namespace qp
