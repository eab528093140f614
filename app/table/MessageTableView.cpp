/*
 * Assembles the message list: a MessageTable over a MessageTableModel, an empty-state overlay on
 * its viewport, and a search field and pager for the window toolbar. It keeps the table's
 * selection in step with AppModel::selection, the header's sort indicator with
 * AppModel::sortOrder, and column widths, visibility and order with a ColumnLayout saved to
 * preferences. applyingLayout_ keeps header changes made in code from being saved as user edits,
 * and syncingSelection_ stops a selection pushed one way from echoing back. Typing only records
 * the search; Return or clearing reloads the first page.
 */
#include "MessageTableView.hpp"

#include "EmptyStateView.hpp"
#include "MessageCellDelegate.hpp"
#include "MessageColumns.hpp"
#include "MessageTable.hpp"
#include "MessageTableModel.hpp"
#include "PagerControl.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/shell/Fonts.hpp"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace qp {

namespace {

// Room above and below the text of a row.
constexpr int rowPadding = 8;

// A field the user may be typing in (a read-only text view, such as the
// reader's, is not one).
bool isTextField(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    const auto* plain = qobject_cast<const QPlainTextEdit*>(widget);
    return plain && !plain->isReadOnly();
}

} // namespace

MessageTableView::MessageTableView(AppModel& model, MessageOperations& operations, QWidget* parent)
    : QWidget(parent), model_(model), operations_(operations),
      layout_(ColumnLayout::load(model.preferences())),
      tableModel_(new MessageTableModel(model, model.preferences(), this)),
      table_(new MessageTable(model, operations, this)),
      emptyState_(new EmptyStateView(model, operations, table_->viewport())),
      search_(new QLineEdit(this)), pager_(new PagerControl(model, this)),
      find_(new QAction(tr("Find"), this)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(table_);

    // setModel gives the view a new selection model, so the selectionChanged connection below has
    // to come after this call.
    table_->setMessageModel(tableModel_);
    // The window gives the list the keyboard by focusing this view.
    setFocusProxy(table_);
    table_->setItemDelegate(new MessageCellDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false); // the model sorts by AppModel::sortOrder
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // No section can be narrowed below the unread column's fixed width.
    header->setMinimumSectionSize(columnInfo(MessageColumn::unread).fixedWidth);
    header->setSortIndicatorShown(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Clicks do not sort the view directly; headerClicked rewrites AppModel's sort order and the
    // model re-sorts.
    connect(header, &QHeaderView::sectionClicked, this, &MessageTableView::headerClicked);
    connect(header, &QHeaderView::sectionResized, this, &MessageTableView::sectionResized);
    connect(header, &QHeaderView::sectionMoved, this, &MessageTableView::sectionMoved);
    // Each right click builds a fresh menu reflecting current visibility; it deletes itself on
    // close.
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
        QMenu* menu = makeHeaderMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header->mapToGlobal(at));
    });

    search_->setPlaceholderText(tr("Search"));
    search_->setClearButtonEnabled(true);
    search_->setText(QString::fromStdString(model_.searchText()));
    connect(search_, &QLineEdit::textChanged, this, &MessageTableView::searchEdited);
    connect(search_, &QLineEdit::returnPressed, this, &MessageTableView::reloadFirstPage);
    // The filter handles Escape in the field, in eventFilter.
    search_->installEventFilter(this);
    find_->setShortcuts(QKeySequence::Find);
    // The shortcut works anywhere in the window; updateToolbarWidgets disables it while no list is
    // shown.
    find_->setShortcutContext(Qt::WindowShortcut);
    addAction(find_);
    connect(find_, &QAction::triggered, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MessageTableView::tableSelectionChanged);
    // A reset drops the view's selection and current index, so after each rebuild the AppModel
    // selection and the sort indicator are applied again.
    connect(tableModel_, &QAbstractItemModel::modelReset, this, [this] {
        applySelection();
        applySortIndicator();
    });
    connect(&model_, &AppModel::selectionChanged, this, &MessageTableView::applySelection);
    connect(&model_, &AppModel::searchTextChanged, this,
            [this, previous = model_.searchText()]() mutable {
                const std::string& now = model_.searchText();
                if (search_->text().toStdString() != now) {
                    const QSignalBlocker quiet(search_);
                    search_->setText(QString::fromStdString(now));
                }
                // Clearing the query shows the whole mailbox again at once.
                if (now.empty() && !previous.empty()) {
                    reloadFirstPage();
                }
                previous = now;
            });
    connect(&model_, &AppModel::sidebarSelectionChanged, this, [this] {
        updateTitle();
        focusTable();
    });
    connect(&model_, &AppModel::accountsChanged, this, &MessageTableView::updateTitle);
    // An empty path means the list is shown, as in updateToolbarWidgets; returning to it gives the
    // table the keyboard.
    connect(&model_, &AppModel::pathChanged, this, [this] {
        updateToolbarWidgets();
        if (model_.path().empty()) {
            focusTable();
        }
    });
    connect(&model_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String("textSize")) {
            applyTextSize();
        }
    });

    // Signals report only later changes, so the current text size, layout, sort and selection are
    // applied once here.
    table_->viewport()->installEventFilter(this);
    applyTextSize();
    applyColumnLayout();
    applySortIndicator();
    applySelection();
}

MessageTableView::~MessageTableView() = default;

void MessageTableView::placeTools(QToolBar& toolbar) {
    search_->setMaximumWidth(260);
    // Once in a toolbar, a widget is shown and hidden through the QAction that addWidget returns,
    // which updateToolbarWidgets then uses.
    searchTool_ = toolbar.addWidget(search_);
    pagerTool_ = toolbar.addWidget(pager_);
    updateToolbarWidgets();
}

void MessageTableView::updateToolbarWidgets() {
    const bool listShown = model_.path().empty();
    find_->setEnabled(listShown);
    // Before placeTools runs, searchTool_ is null and the widgets themselves are toggled.
    if (searchTool_) {
        searchTool_->setVisible(listShown);
        pagerTool_->setVisible(listShown);
    } else {
        search_->setVisible(listShown);
        pager_->setVisible(listShown);
    }
}

void MessageTableView::applyTextSize() {
    const QFont font = textFont(usableTextSize(model_.preferences().real("textSize")));
    table_->setFont(font);
    table_->horizontalHeader()->setFont(font);
    // Row height follows the font: a font 17 pixels high gives rows of 25.
    table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + rowPadding);
    applyColumnWidths();
}

int MessageTableView::scaled(int width) const {
    return widthForTextSize(width, usableTextSize(model_.preferences().real("textSize")));
}

void MessageTableView::applyColumnWidths() {
    // Resizable columns keep the user's width as laid out for the standard
    // text size; larger text widens them, and their limits, in proportion.
    const bool applying = std::exchange(applyingLayout_, true);
    QHeaderView* header = table_->horizontalHeader();
    for (const auto& info : messageColumns()) {
        // Only interactive columns are sized here; fixed ones get their width in
        // applyColumnLayout, and a maxWidth of 0 marks a stretching column.
        if (info.fixedWidth > 0 || info.maxWidth == 0) {
            continue;
        }
        const auto found = layout_.columns.find(info.id);
        // A stored width wins over idealWidth; either is scaled and then kept inside the scaled
        // limits, so a stored 500 with a maximum of 400 becomes scaled(400).
        const int width = found != layout_.columns.end() && found->second.width
                              ? *found->second.width
                              : info.idealWidth;
        header->resizeSection(
            static_cast<int>(info.column),
            std::clamp(scaled(width), scaled(info.minWidth), scaled(info.maxWidth)));
    }
    applyingLayout_ = applying;
}

void MessageTableView::applyColumnLayout() {
    applyingLayout_ = true;
    QHeaderView* header = table_->horizontalHeader();
    for (const auto& info : messageColumns()) {
        const int section = static_cast<int>(info.column);
        header->setSectionHidden(section, !layout_.isColumnVisible(info.id));
        // fixedWidth above 0 means Fixed, maxWidth 0 means Stretch, and anything else means the
        // user may drag it.
        if (info.fixedWidth > 0) {
            header->setSectionResizeMode(section, QHeaderView::Fixed);
            header->resizeSection(section, info.fixedWidth);
        } else if (info.maxWidth == 0) {
            header->setSectionResizeMode(section, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(section, QHeaderView::Interactive);
        }
    }
    applyColumnWidths();
    // Stored positions, in visual order; columns without one keep their place
    // after them.
    std::vector<std::pair<int, int>> order; // (stored index, section)
    for (const auto& info : messageColumns()) {
        const auto found = layout_.columns.find(info.id);
        if (found != layout_.columns.end() && found->second.visualIndex) {
            order.emplace_back(*found->second.visualIndex, static_cast<int>(info.column));
        }
    }
    std::stable_sort(order.begin(), order.end());
    int next = 0;
    for (const auto& [stored, section] : order) {
        // visualIndex is read anew each time because earlier moves shift the sections.
        header->moveSection(header->visualIndex(section), next++);
    }
    applyingLayout_ = false;
}

void MessageTableView::sectionResized(int section, int, int newSize) {
    // Changes made by this class's own code and sections outside the column table are not saved.
    if (applyingLayout_ || section < 0 || section >= messageColumnCount) {
        return;
    }
    const MessageColumnInfo& info = messageColumns()[static_cast<std::size_t>(section)];
    if (info.fixedWidth > 0 || info.maxWidth == 0 || newSize == 0) {
        return; // fixed, stretching, or hidden
    }
    // A drag past the limits is snapped back with the flag set, so the resulting resize is not
    // handled a second time.
    const int kept = std::clamp(newSize, scaled(info.minWidth), scaled(info.maxWidth));
    if (kept != newSize) {
        applyingLayout_ = true;
        table_->horizontalHeader()->resizeSection(section, kept);
        applyingLayout_ = false;
    }
    // Kept as laid out for the standard text size.
    const int standard = std::clamp(
        static_cast<int>(std::lround(kept * double(info.idealWidth) / scaled(info.idealWidth))),
        info.minWidth, info.maxWidth);
    layout_.columns[info.id].width = standard;
    layout_.save(model_.preferences());
}

void MessageTableView::sectionMoved() {
    if (applyingLayout_) {
        return;
    }
    QHeaderView* header = table_->horizontalHeader();
    // Every column's visual index is recorded after any move, so the stored layout holds a full
    // order.
    for (const auto& info : messageColumns()) {
        layout_.columns[info.id].visualIndex = header->visualIndex(static_cast<int>(info.column));
    }
    layout_.save(model_.preferences());
}

QMenu* MessageTableView::makeHeaderMenu() {
    auto* menu = new QMenu(this);
    // The visible columns are counted first so that the single remaining one can have its action
    // disabled.
    int visible = 0;
    for (const auto& info : messageColumns()) {
        visible += isColumnVisible(info.id) ? 1 : 0;
    }
    for (const auto& info : messageColumns()) {
        QAction* action = menu->addAction(tr(info.menuTitle));
        action->setCheckable(true);
        const bool shown = isColumnVisible(info.id);
        action->setChecked(shown);
        // The last visible column cannot be hidden.
        action->setEnabled(!(shown && visible == 1));
        connect(action, &QAction::triggered, this,
                [this, id = std::string(info.id)] { setColumnVisible(id, !isColumnVisible(id)); });
    }
    return menu;
}

void MessageTableView::setColumnVisible(const std::string& id, bool visible) {
    const MessageColumnInfo* info = columnInfo(id);
    // An unknown id changes nothing.
    if (!info) {
        return;
    }
    layout_.setColumnVisible(id, visible);
    layout_.save(model_.preferences());
    // Hiding a section reports a resize to width 0; the flag keeps sectionResized from treating it
    // as a user edit.
    applyingLayout_ = true;
    table_->horizontalHeader()->setSectionHidden(static_cast<int>(info->column), !visible);
    applyingLayout_ = false;
}

void MessageTableView::headerClicked(int section) {
    if (section < 0 || section >= messageColumnCount) {
        return;
    }
    const SortField field = messageColumns()[static_cast<std::size_t>(section)].sortsBy;
    SortOrder order = model_.sortOrder();
    // With [date descending, from ascending], clicking Date gives [date ascending, from
    // ascending]; clicking From removes its old entry and gives [from ascending, date descending].
    if (!order.empty() && order.front().field == field) {
        order.front().ascending = !order.front().ascending;
    } else {
        std::erase_if(order, [field](const SortComparator& c) { return c.field == field; });
        order.insert(order.begin(), SortComparator{field, true});
    }
    model_.setSortOrder(std::move(order));
    // The header moved its own indicator on the click; show the model's.
    applySortIndicator();
}

void MessageTableView::applySortIndicator() {
    QHeaderView* header = table_->horizontalHeader();
    const SortOrder& order = model_.sortOrder();
    // With no sort order, or a first field that no column sorts by, the indicator is cleared with
    // -1. The blocker keeps the header's indicator signals quiet.
    const auto column = order.empty() ? std::nullopt : columnSortingBy(order.front().field);
    const QSignalBlocker quiet(header);
    if (!column) {
        header->setSortIndicator(-1, Qt::DescendingOrder);
        return;
    }
    header->setSortIndicator(static_cast<int>(*column),
                             order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void MessageTableView::applySelection() {
    // Guards against re-entry, as setting the view's selection emits selectionChanged, which lands
    // in tableSelectionChanged.
    if (syncingSelection_) {
        return;
    }
    syncingSelection_ = true;
    QItemSelection selection;
    int first = -1;
    for (const std::string& id : model_.selection()) {
        const int row = tableModel_->rowOf(id);
        // Selected ids not among the shown rows are skipped.
        if (row < 0) {
            continue;
        }
        selection.select(tableModel_->index(row, 0),
                         tableModel_->index(row, messageColumnCount - 1));
        // first becomes the lowest selected row: with rows 7 and 3 selected, the current row is 3.
        first = first < 0 ? row : std::min(first, row);
    }
    QItemSelectionModel* selectionModel = table_->selectionModel();
    // ClearAndSelect replaces the whole view selection, so an empty AppModel selection clears it.
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first >= 0) {
        // The arrow keys go on from the selected row. After the rows were
        // made anew there is no current cell, so no column to keep: the first
        // shown one serves.
        int column = table_->currentIndex().column();
        const QHeaderView* header = table_->horizontalHeader();
        for (int visual = 0; column < 0 && visual < header->count(); ++visual) {
            if (!header->isSectionHidden(header->logicalIndex(visual))) {
                column = header->logicalIndex(visual);
            }
        }
        // NoUpdate moves the current cell without changing the selection just made.
        selectionModel->setCurrentIndex(tableModel_->index(first, column),
                                        QItemSelectionModel::NoUpdate);
    }
    syncingSelection_ = false;
}

void MessageTableView::tableSelectionChanged() {
    if (syncingSelection_) {
        return;
    }
    std::set<std::string> ids;
    // Each selected row is mapped to its id through the displayed rows; the flag keeps the
    // resulting AppModel::selectionChanged from re-applying it here.
    for (const QModelIndex& row : table_->selectionModel()->selectedRows()) {
        ids.insert(tableModel_->rows()[static_cast<std::size_t>(row.row())].id);
    }
    syncingSelection_ = true;
    model_.setSelection(std::move(ids));
    syncingSelection_ = false;
}

std::pair<QString, QString> MessageTableView::titleAndSubtitle() const {
    const auto account = model_.currentAccount();
    const auto& selection = model_.sidebarSelection();
    // Without a current account or a shown mailbox, the title is the application name alone.
    if (!account || !selection) {
        return {QStringLiteral("Quillpost"), QString()};
    }
    QString title;
    // A label shows its own name; otherwise the system mailbox's title for the account's provider
    // is used.
    if (const MailLabel* label = selection->ref.labelValue()) {
        title = QString::fromStdString(label->name());
    } else {
        title = QString::fromStdString(
            mailbox::title(*selection->ref.systemMailbox(), account->provider));
    }
    return {title, QString::fromStdString(account->label())};
}

void MessageTableView::updateTitle() {
    const auto [title, subtitle] = titleAndSubtitle();
    // The account label follows an em dash only when it is not empty.
    window()->setWindowTitle(subtitle.isEmpty() ? title
                                                : title + QStringLiteral(" \u2014 ") + subtitle);
}

void MessageTableView::focusTable() {
    // Focus stays in a field the user is typing in.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && isTextField(focused)) {
        return;
    }
    // Another list the user walks with the arrow keys (the sidebar) keeps
    // the keyboard; it hands it over itself when the user is done there.
    if (qobject_cast<const QAbstractItemView*>(focused) && focused != table_) {
        return;
    }
    table_->setFocus(Qt::OtherFocusReason);
}

void MessageTableView::showEvent(QShowEvent* event) {
    // Title, toolbar and focus are refreshed on each show, since signals that arrived while hidden
    // may have left them out of step.
    QWidget::showEvent(event);
    updateTitle();
    updateToolbarWidgets();
    focusTable();
}

bool MessageTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // The ShortcutOverride is accepted so no window shortcut takes Escape, and the KeyPress
        // that follows is handled below. Clearing emits textChanged, searchEdited stores an empty
        // query, and the searchTextChanged handler reloads the first page when the query had text.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept(); // the field's: no window shortcut takes it
                return true;
            }
            // Clearing the query shows the whole mailbox again.
            search_->clear();
            table_->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    // The empty state covers the table's rows area.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        // The overlay is resized with the viewport so it always fills the rows area.
        emptyState_->setGeometry(table_->viewport()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void MessageTableView::searchEdited(const QString& text) {
    // Typing only records the query; Return (or clearing it) loads.
    model_.setSearchText(text.toStdString());
}

void MessageTableView::reloadFirstPage() {
    AppModel* model = &model_;
    model_.spawnTask([model]() -> QCoro::Task<> {
        // Paging is reset before page 0 is requested, so the pager starts over from the first
        // page.
        model->resetPaging();
        auto pending = model->loadPage(0, true);
        co_await pending;
    });
}

} // namespace qp
