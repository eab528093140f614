/*
 * Paints the sidebar's rows from SidebarModel roles in one of two forms. An account header has a
 * bold name with an orange note wrapped on the lines under it. A mailbox or label row has the
 * style's selection background, an indent for its depth, an icon, an elided title and a count
 * badge at the right. sizeHint and paintHeader share noteLines, noteWidth and headerLineHeight, so
 * a header's measured height matches the lines it draws. Every font follows the text size given to
 * setTextSize.
 */
#include "app/window/SidebarDelegate.hpp"

#include "app/shell/Fonts.hpp"
#include "app/window/SidebarModel.hpp"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTreeView>
#include <algorithm>

namespace qp {

namespace {

// Padding on both sides of mailbox rows and on the right of headers; headers use 2 px on the left
// instead.
constexpr int kHorizontalPadding = 6;
constexpr int kIconTextGap = 6;
// The note's lines start a little into the name line's lower padding, and
// leave a little room under them.
constexpr int kNoteRise = 4;
constexpr int kNoteBottom = 6;
// The orange of an account's note ("Sign-in required", a failed check),
// readable on light and dark.
const QColor kReauthColour(0xE6, 0x7E, 0x22);

} // namespace

SidebarDelegate::SidebarDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void SidebarDelegate::setTextSize(double size) {
    // Stored as usableTextSize returns it; every font in this delegate is derived from it.
    textSize_ = usableTextSize(size);
}

double SidebarDelegate::reauthTextSize(double textSize) {
    // Two below the text size, and never under 10: 13 gives 11, and 11 gives 10.
    return std::max(usableTextSize(textSize) - 2, 10.0);
}

QFont SidebarDelegate::rowFont() const {
    return textFont(textSize_);
}

QFont SidebarDelegate::headerFont() const {
    return textFont(textSize_, QFont::Bold);
}

QFont SidebarDelegate::reauthFont() const {
    return textFont(reauthTextSize(textSize_));
}

QString SidebarDelegate::badgeText(const QModelIndex& index) {
    const QVariant badge = index.data(SidebarModel::BadgeRole);
    // No badge role means no badge; otherwise the count is shown as a whole number.
    return badge.isValid() ? QString::number(badge.toLongLong()) : QString();
}

// Sign-in takes precedence over waiting, and waiting over the account's error text; with none of
// them the note is empty.
QString SidebarDelegate::accountNote(const QModelIndex& index) {
    if (index.data(SidebarModel::NeedsReauthRole).toBool()) {
        return reauthText;
    }
    // Waiting now says more than a failure of some earlier check.
    if (index.data(SidebarModel::WaitingForServerRole).toBool()) {
        return waitingText;
    }
    return index.data(SidebarModel::AccountErrorRole).toString();
}

QStringList SidebarDelegate::noteLines(const QString& note, const QFont& font, int width) {
    QStringList lines;
    if (note.isEmpty()) {
        return lines;
    }
    QTextLayout layout(note, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // At least one character a line, however narrow the sidebar.
        line.setLineWidth(std::max(width, 1));
        // Each line is trimmed and blank lines are dropped afterwards, so the spaces at a wrap
        // never form a line of their own.
        lines << note.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    lines.removeAll(QString());
    return lines;
}

int SidebarDelegate::headerLineHeight() const {
    // Font height plus 12, at least 26: a 16 px font gives 28.
    return std::max(QFontMetrics(headerFont()).height() + 12, 26);
}

int SidebarDelegate::noteWidth(const QStyleOptionViewItem& option) const {
    int width = option.rect.width();
    // A tree asks for row heights without a width: the header's is the
    // viewport's, less the room a top-level row leaves for its branch mark.
    if (width <= 0) {
        if (const auto* tree = qobject_cast<const QTreeView*>(option.widget)) {
            width = tree->viewport()->width() - (tree->rootIsDecorated() ? tree->indentation() : 0);
        }
    }
    // Less the 2 px and the right padding that paintHeader takes off, so measured and painted
    // notes wrap at the same width.
    return width - 2 - kHorizontalPadding;
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (index.data(SidebarModel::IsAccountRole).toBool()) {
        int height = headerLineHeight();
        const QStringList lines = noteLines(accountNote(index), reauthFont(), noteWidth(option));
        if (!lines.isEmpty()) {
            // Each note line adds one line spacing, plus kNoteBottom less kNoteRise: two lines at
            // 15 px spacing add 32.
            height += static_cast<int>(lines.size()) * QFontMetrics(reauthFont()).lineSpacing() +
                      kNoteBottom - kNoteRise;
        }
        return QSize(option.rect.width(), height);
    }
    const QFontMetrics metrics(rowFont());
    // Font height plus 8, at least 22.
    return QSize(option.rect.width(), std::max(metrics.height() + 8, 22));
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (index.data(SidebarModel::IsAccountRole).toBool()) {
        paintHeader(painter, option, index);
    } else {
        paintRow(painter, option, index);
    }
}

void SidebarDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    const QRect area = option.rect.adjusted(2, 0, -kHorizontalPadding, 0);
    const QFont font = headerFont();
    const QFontMetrics metrics(font);
    // The name on its own line; the note, whole, on the lines under it.
    const QRect nameRect(area.left(), area.top(), area.width(),
                         std::min(headerLineHeight(), area.height()));
    const QString label =
        metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width());
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
    const QStringList lines = noteLines(accountNote(index), reauthFont(), area.width());
    if (!lines.isEmpty()) {
        const QFontMetrics noteMetrics(reauthFont());
        painter->setFont(reauthFont());
        painter->setPen(kReauthColour);
        int top = nameRect.bottom() + 1 - kNoteRise;
        for (const QString& line : lines) {
            painter->drawText(QRect(area.left(), top, area.width(), noteMetrics.lineSpacing()),
                              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, line);
            top += noteMetrics.lineSpacing();
        }
    }
    painter->restore();
}

void SidebarDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The selection background as the style draws it, without its text.
    opt.text.clear();
    // The icon is dropped as well, so the style draws neither; both are painted below with this
    // delegate's own font and size.
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColour =
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QFont font = rowFont();
    const QFontMetrics metrics(font);
    const int depth = index.data(SidebarModel::DepthRole).toInt();
    // Each level of depth indents by indentPerLevel beyond the padding.
    QRect area = option.rect.adjusted(kHorizontalPadding + depth * indentPerLevel, 0,
                                      -kHorizontalPadding, 0);

    // Badge at the right.
    const QString badge = badgeText(index);
    if (!badge.isEmpty()) {
        // Two below the text size, at least 9, semi-bold.
        QFont badgeFont = textFont(std::max(textSize_ - 2, 9.0), QFont::DemiBold);
        const QFontMetrics badgeMetrics(badgeFont);
        const int height = badgeMetrics.height() + 2;
        // Text width plus 12, never narrower than it is tall: a height of 16 with text 7 px wide
        // gives 19.
        const int width = std::max(height, badgeMetrics.horizontalAdvance(badge) + 12);
        const QRect pill(area.right() - width + 1, area.center().y() - height / 2, width, height);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(pill, height / 2.0, height / 2.0);
        QColor fill = selected ? option.palette.color(QPalette::HighlightedText)
                               : option.palette.color(QPalette::Mid);
        fill.setAlpha(selected ? 60 : 90);
        painter->fillPath(path, fill);
        painter->setFont(badgeFont);
        painter->setPen(textColour);
        painter->drawText(pill, Qt::AlignCenter, badge);
        // The title stops short of the badge by the icon gap.
        area.setRight(pill.left() - kIconTextGap);
    }

    // Icon, then the title.
    const int iconSize = std::clamp(metrics.height(), 12, 32);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const QRect iconRect(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
        icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        area.setLeft(iconRect.right() + 1 + kIconTextGap);
    }
    painter->setFont(font);
    painter->setPen(textColour);
    const QString title =
        metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width());
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
    painter->restore();
}

} // namespace qp
