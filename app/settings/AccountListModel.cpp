/*
 * Exposes the app model's accounts as a flat list model for the Accounts settings, and paints each
 * row in two lines. The list keeps no copy: every call reads model_->accounts(), and each
 * accountsChanged resets the whole model. Drag and drop carries row numbers in a private MIME
 * type. dropMimeData and moveRows turn them into a set of source rows and a destination and pass
 * these to the moveAccounts command. The reordered list then comes back through the reset.
 */
#include "app/settings/AccountListModel.hpp"

#include "app/model/AppModel.hpp"
#include "app/settings/AccountRows.hpp"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>
#include <set>

namespace qp {

namespace {

// Scales the point size by 0.85, so a 13 pt font becomes 11.05 pt.
QFont captionFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

AccountListModel::AccountListModel(AppModel& model, SettingsCommands commands, QObject* parent)
    : QAbstractListModel(parent), model_(&model), commands_(std::move(commands)) {
    // A full reset rather than row signals, because the new list may differ in any way; views lose
    // their selection on it.
    connect(&model, &AppModel::accountsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int AccountListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !model_) {
        return 0;
    }
    return static_cast<int>(model_->accounts().size());
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const {
    // The row check covers an index kept from before the list shrank.
    if (!model_ || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Account& account = model_->accounts()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(account.label());
    case SecondLineRole:
        return accountRows::secondLine(account);
    case IdRole:
        return QString::fromStdString(account.id.text());
    default:
        return {};
    }
}

Qt::ItemFlags AccountListModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (!index.isValid()) {
        // Only the root accepts drops and items refuse them, so rows land between other rows and
        // never onto one.
        return base | Qt::ItemIsDropEnabled;
    }
    return (base | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled;
}

Qt::DropActions AccountListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

QStringList AccountListModel::mimeTypes() const {
    return {mimeType};
}

QMimeData* AccountListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (index.isValid()) {
            // Rows are written as qint32 in the order the indexes come; dropMimeData reads them
            // back in that form.
            stream << qint32(index.row());
        }
    }
    auto* data = new QMimeData;
    data->setData(mimeType, bytes);
    return data;
}

bool AccountListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                    int /*column*/, const QModelIndex& parent) {
    if (!data || action != Qt::MoveAction || !data->hasFormat(mimeType) || !model_ ||
        !commands_.moveAccounts) {
        return false;
    }
    const int count = rowCount();
    int destination = row;
    // Row -1 means the drop has no position between rows: a drop onto a row takes that row, and a
    // drop onto empty space appends at the end.
    if (destination < 0) {
        destination = parent.isValid() ? parent.row() : count;
    }
    std::set<std::size_t> sources;
    QDataStream stream(data->data(mimeType));
    while (!stream.atEnd()) {
        qint32 source = -1;
        stream >> source;
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        // Out-of-range rows are skipped, and the set sorts and drops duplicates; for example rows
        // 2, 0, 2 with 3 accounts give {0, 2}.
        if (source >= 0 && source < count) {
            sources.insert(static_cast<std::size_t>(source));
        }
    }
    if (sources.empty()) {
        return false;
    }
    // The destination is an index into the current list, clamped to 0…count; dropping rows {0, 2}
    // at row 1 calls moveAccounts({0, 2}, 1).
    commands_.moveAccounts(sources, static_cast<std::size_t>(std::clamp(destination, 0, count)));
    // The rows move through the model's new list, not by removing sources.
    return false;
}

bool AccountListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                const QModelIndex& destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() || !commands_.moveAccounts ||
        sourceRow < 0 || count <= 0 || sourceRow + count > rowCount()) {
        return false;
    }
    std::set<std::size_t> sources;
    // The block is contiguous: sourceRow 1 with count 2 gives {1, 2}.
    for (int i = 0; i < count; ++i) {
        sources.insert(static_cast<std::size_t>(sourceRow + i));
    }
    commands_.moveAccounts(sources,
                           static_cast<std::size_t>(std::clamp(destinationChild, 0, rowCount())));
    return true;
}

int AccountListModel::rowOf(const QString& id) const {
    // A linear scan through IdRole that compares the id's text form.
    for (int row = 0; row < rowCount(); ++row) {
        if (data(index(row), IdRole).toString() == id) {
            return row;
        }
    }
    return -1;
}

void AccountRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    // The style draws the background, the selection and the alternating colour with the text
    // cleared; the two lines are drawn by hand afterwards.
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    // The text area sits 4 px in from the top and bottom and 8 px in from the sides.
    const QRect area = option.rect.adjusted(8, 4, -8, -4);
    const QFontMetrics first(option.font);
    const QFont small = captionFont(option.font);
    const QFontMetrics second(small);
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const QRect top(area.left(), area.top(), area.width(), first.height());
    painter->drawText(
        top, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        first.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, top.width()));
    painter->setFont(small);
    painter->setPen(
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    // Starts one pixel below the first line, because QRect::bottom() is that rect's last pixel
    // row.
    const QRect bottom(area.left(), top.bottom() + 2, area.width(), second.height());
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      second.elidedText(index.data(AccountListModel::SecondLineRole).toString(),
                                        Qt::ElideRight, bottom.width()));
    painter->restore();
}

QSize AccountRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& /*index*/) const {
    const QFontMetrics first(option.font);
    const QFontMetrics second(captionFont(option.font));
    // The 8 matches the 4 px insets above and below, and the 1 matches the gap in paint. For
    // example, line heights 17 and 14 give 17 + 1 + 14 + 8 + 2 = 42.
    return {option.rect.width(), first.height() + 1 + second.height() + 8 + 2};
}

} // namespace qp
