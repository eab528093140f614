/*
 * Builds the message table's rows and their precomputed cell texts from AppModel, and answers Qt's
 * data and header queries from them. rebuild recomputes per-message sort keys and orders
 * AppModel::messages into rows_ inside a model reset. refreshCells remakes only the texts when the
 * shown mailbox, accounts or the text-size and preview preferences change, then reports every cell
 * changed. rows_ and cells_ are filled with the same length and order, which data relies on when
 * it indexes both with one row. Fonts and icons are made ahead, so data returns stored values.
 */
#include "MessageTableModel.hpp"

#include "ListDateText.hpp"
#include "TableIcons.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/shell/Fonts.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace qp {

MessageTableModel::MessageTableModel(AppModel& model, Preferences& preferences, QObject* parent)
    : QAbstractTableModel(parent), model_(model), preferences_(preferences) {
    registerTableIcons();
    starred_ = symbolIcon("star.fill");
    attachment_ = symbolIcon("paperclip");
    unreadHeader_ = symbolIcon("circle.fill");
    starHeader_ = symbolIcon("star");
    makeFonts();
    // Messages and sort order change which rows exist or their order, so they need a full reset;
    // the other signals change only texts.
    connect(&model_, &AppModel::messagesChanged, this, &MessageTableModel::rebuild);
    connect(&model_, &AppModel::sortOrderChanged, this, &MessageTableModel::rebuild);
    // The From cell depends on the shown mailbox and the current account.
    connect(&model_, &AppModel::sidebarSelectionChanged, this, &MessageTableModel::refreshCells);
    connect(&model_, &AppModel::accountsChanged, this, &MessageTableModel::refreshCells);
    connect(&preferences_, &Preferences::changed, this, [this](const QString& key) {
        // The fonts are remade before refreshCells, so views that redraw on dataChanged already
        // get the new size.
        if (key == QLatin1String("textSize")) {
            makeFonts();
        }
        if (key == QLatin1String("showPreview") || key == QLatin1String("textSize")) {
            refreshCells();
        }
    });
    rebuild();
}

void MessageTableModel::rebuild() {
    beginResetModel();
    const auto& messages = model_.messages();
    // keys_ follows AppModel::messages order, so sortedPositions yields indexes into that list.
    // For example, positions [2, 0, 1] over messages [m0, m1, m2] give rows m2, m0, m1.
    keys_.clear();
    keys_.reserve(messages.size());
    for (const auto& message : messages) {
        keys_.push_back(MessageSortKeys::of(message));
    }
    rows_.clear();
    rows_.reserve(messages.size());
    for (std::size_t position : sortedPositions(keys_, model_.sortOrder())) {
        rows_.push_back(messages[position]);
    }
    // makeCells runs before endResetModel, so a view asking for data after the reset finds cells_
    // as long as rows_.
    makeCells();
    endResetModel();
}

void MessageTableModel::makeFonts() {
    // Both fonts share one size; unread rows differ only in weight.
    const double size = usableTextSize(preferences_.real("textSize"));
    regular_ = textFont(size, QFont::Normal);
    semibold_ = textFont(size, QFont::DemiBold);
}

void MessageTableModel::makeCells() {
    const auto& selection = model_.sidebarSelection();
    const auto account = model_.currentAccount();
    const bool preview = preferences_.boolean("showPreview");
    // The clock, locale and zone are read once, so every date in one pass is formatted against the
    // same moment.
    const QDateTime now = now_();
    const QLocale locale;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    cells_.clear();
    cells_.reserve(rows_.size());
    for (const MessageSummary& message : rows_) {
        Cells cells;
        cells.from = QString::fromStdString(fromColumnText(message, selection, account));
        cells.subject = QString::fromStdString(subjectColumnText(message));
        if (preview && !message.snippet.empty()) {
            cells.snippet = QString::fromStdString(message.snippet);
        }
        // The date is taken as seconds and scaled to milliseconds; 1.5 becomes 1500, and the cast
        // truncates any fraction below a millisecond.
        cells.date = listDateText(
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(message.date.unixTime() * 1000.0)),
            now, locale, zone);
        // A size below 1 leaves the Size cell empty.
        if (message.size >= 1) {
            cells.size = fileByteCount(message.size, locale);
        }
        cells_.push_back(std::move(cells));
    }
}

void MessageTableModel::refreshCells() {
    makeCells();
    // With no rows, index(0, 0) would be invalid, so no signal is sent. The range covers every
    // cell, since texts and fonts may change in any column.
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

std::vector<std::string> MessageTableModel::rowIDs() const {
    std::vector<std::string> ids;
    ids.reserve(rows_.size());
    for (const auto& row : rows_) {
        ids.push_back(row.id);
    }
    return ids;
}

// Linear search that returns the first match; applySelection calls it once per selected id.
int MessageTableModel::rowOf(const std::string& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int MessageTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MessageTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : messageColumnCount;
}

QVariant MessageTableModel::data(const QModelIndex& index, int role) const {
    // The bounds check guards the direct indexing of rows_ and cells_ below.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
        index.column() >= messageColumnCount) {
        return {};
    }
    const MessageSummary& message = rows_[static_cast<std::size_t>(index.row())];
    const Cells& cells = cells_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<MessageColumn>(index.column());
    const bool unread = !message.isRead;
    switch (role) {
    case MessageIDRole:
        return QString::fromStdString(message.id);
    case UnreadRole:
        return unread;
    case SnippetRole:
        return column == MessageColumn::subject ? cells.snippet : QString();
    case Qt::DisplayRole:
        switch (column) {
        case MessageColumn::from:
            return cells.from;
        case MessageColumn::subject:
            return cells.subject;
        case MessageColumn::date:
            return cells.date;
        case MessageColumn::mailbox:
            return QString::fromStdString(message.mailbox);
        case MessageColumn::size:
            return cells.size;
        default:
            return {};
        }
    case Qt::ToolTipRole:
        // Text cut off with an ellipsis can still be read whole.
        if (column == MessageColumn::from || column == MessageColumn::subject) {
            // The tooltip reuses the DisplayRole text through a recursive call.
            return plainToolTip(data(index, Qt::DisplayRole).toString());
        }
        return {};
    case Qt::FontRole:
        // Every cell gets a font, so the textSize preference reaches all of them; only unread From
        // and Subject cells are semibold.
        return unread && (column == MessageColumn::from || column == MessageColumn::subject)
                   ? semibold_
                   : regular_;
    case Qt::ForegroundRole:
        switch (column) {
        case MessageColumn::date:
            // Dates are dimmed for read messages and use the normal text colour for unread ones;
            // Mailbox and Size are always dimmed, and other columns keep the view's colour.
            return QApplication::palette().color(unread ? QPalette::Text
                                                        : QPalette::PlaceholderText);
        case MessageColumn::mailbox:
        case MessageColumn::size:
            return QApplication::palette().color(QPalette::PlaceholderText);
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (column == MessageColumn::date || column == MessageColumn::size) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::DecorationRole:
        if (column == MessageColumn::star && message.isStarred) {
            return starred_;
        }
        if (column == MessageColumn::attachments && message.hasAttachments) {
            return attachment_;
        }
        return {};
    // Icon-only columns give screen readers words for what the icon shows; a column with no icon
    // gives no text.
    case Qt::AccessibleTextRole:
        if (column == MessageColumn::unread && unread) {
            return tr("Unread");
        }
        if (column == MessageColumn::star && message.isStarred) {
            return tr("Starred");
        }
        if (column == MessageColumn::attachments && message.hasAttachments) {
            return tr("Has attachments");
        }
        return {};
    default:
        return {};
    }
}

QVariant MessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections outside the column table fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= messageColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Sections here are logical columns, so moving a column in the header does not change which
    // entry is read.
    const MessageColumnInfo& info = messageColumns()[static_cast<std::size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        return tr(info.header);
    case Qt::DecorationRole:
        switch (info.column) {
        case MessageColumn::unread:
            return unreadHeader_;
        case MessageColumn::star:
            return starHeader_;
        case MessageColumn::attachments:
            return attachment_;
        default:
            return {};
        }
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // Tooltip and accessible text use the same menuTitle that the header's context menu lists.
        return tr(info.menuTitle);
    case Qt::FontRole:
        return regular_;
    default:
        return {};
    }
}

} // namespace qp
