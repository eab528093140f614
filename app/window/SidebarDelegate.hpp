#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

namespace qp {

// Draws the sidebar's rows: account headers (bold label, and under it the
// account's note in orange, such as "Sign-in required", wrapped to the
// sidebar's width so it is read whole without hovering), mailbox and label
// rows (a label indented 14 px per level of depth) with their unread count as
// a badge at the right. All text at the "textSize" preference.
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

    // The note cut into the lines it is drawn in at `width` pixels: at word
    // boundaries, inside a word only when it is wider than a line. Nothing is
    // left out; no lines for an empty note.
    static QStringList noteLines(const QString& note, const QFont& font, int width);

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

    // The header's line with the account's name.
    int headerLineHeight() const;
    // The width the note of a header in `option` is wrapped to.
    int noteWidth(const QStyleOptionViewItem& option) const;

    double textSize_ = 13;
};

} // namespace qp
