#pragma once

#include "ColumnLayout.hpp"

#include <QString>
#include <QWidget>
#include <utility>

class QAction;
class QLineEdit;
class QMenu;
class QToolBar;

namespace qp {

class AppModel;
class EmptyStateView;
class MessageOperations;
class MessageTable;
class MessageTableModel;
class PagerControl;

// The message list: the table over AppModel::messages with its columns,
// sorting, layout and header menu; the empty state over it; the search field
// and the pager, which the window places in its toolbar (they hide while the
// reader shows). Keeps the table's selection and the model's selection in
// step, names the window after the shown mailbox and account, and gives the
// keyboard back to the table whenever no text field holds it.
class MessageTableView : public QWidget {
    Q_OBJECT
public:
    MessageTableView(AppModel& model, MessageOperations& operations, QWidget* parent = nullptr);
    ~MessageTableView() override;

    MessageTable* table() const { return table_; }
    MessageTableModel* tableModel() const { return tableModel_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    QLineEdit* searchField() const { return search_; }
    // "Find" (Ctrl+F): puts the keyboard into the search field with its text
    // selected; enabled while the list shows. Escape in the field clears the
    // search and gives the keyboard back to the list.
    QAction* findAction() const { return find_; }
    PagerControl* pager() const { return pager_; }
    // Puts the search field and the pager into the window's toolbar; they
    // hide there while the reader shows.
    void placeTools(QToolBar& toolbar);
    const ColumnLayout& columnLayout() const { return layout_; }

    // The header's right-click menu: one checkable item per column; the last
    // visible one cannot be hidden. The caller owns it.
    QMenu* makeHeaderMenu();
    bool isColumnVisible(const std::string& id) const { return layout_.isColumnVisible(id); }
    void setColumnVisible(const std::string& id, bool visible);

    // Title and subtitle: "Inbox" and the account's label; "Quillpost" and
    // nothing without a current account.
    std::pair<QString, QString> titleAndSubtitle() const;

    // Moves the keyboard focus to the table unless a text field or another
    // list (the sidebar, being walked) has it.
    void focusTable();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTextSize();
    void applyColumnLayout();
    void applyColumnWidths();
    // A width of the standard text size at the current one.
    int scaled(int width) const;
    void applySortIndicator();
    void applySelection();
    void tableSelectionChanged();
    void headerClicked(int section);
    void sectionResized(int section, int oldSize, int newSize);
    void sectionMoved();
    void updateTitle();
    void updateToolbarWidgets();
    void searchEdited(const QString& text);
    void reloadFirstPage();

    AppModel& model_;
    MessageOperations& operations_;
    ColumnLayout layout_;
    MessageTableModel* tableModel_;
    MessageTable* table_;
    EmptyStateView* emptyState_;
    QLineEdit* search_;
    PagerControl* pager_;
    QAction* find_;
    QAction* searchTool_ = nullptr;
    QAction* pagerTool_ = nullptr;
    // Set while one side of the selection writes the other, so the echo does
    // not come back.
    bool syncingSelection_ = false;
    // Set while the view itself sizes or moves columns.
    bool applyingLayout_ = false;
};

} // namespace qp
