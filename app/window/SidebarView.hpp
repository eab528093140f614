#pragma once

#include "app/shell/ModelCommands.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;
class QModelIndex;
class QToolButton;
class QTreeView;

namespace qp {

class AddAccountItems;
class AppModel;
class SidebarDelegate;
class SidebarModel;

// The sidebar column: one collapsible section per account with its
// mailboxes and labels, whose selection is the model's sidebar selection, and
// the Add Account menu below. Collapsed sections are kept in
// "collapsedAccounts" (sorted upper-case UUID texts joined by ",").
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(AppModel& model, ModelCommands commands,
                std::function<void(const QString& id)> openWindow, QWidget* parent = nullptr);
    ~SidebarView() override;

    QTreeView* tree() const { return tree_; }
    SidebarModel* rows() const { return rows_; }
    SidebarDelegate* delegate() const { return delegate_; }
    QToolButton* addAccountButton() const { return addButton_; }
    AddAccountItems* addAccountItems() const { return addItems_; }

    // Whether the account's section is expanded: unless the stored text
    // contains its UUID text anywhere.
    bool isAccountExpanded(const UUID& accountID) const;
    // Stores the section's state: the stored pieces without empty ones, the
    // account's text added or removed, sorted and joined by ",".
    void setAccountExpanded(const UUID& accountID, bool expanded);

    // The context menu of a row (null for an account's header), with its
    // actions ready to trigger; the caller owns it.
    std::unique_ptr<QMenu> contextMenu(const QModelIndex& index);

signals:
    // The user is done with the sidebar for now: a click on a mailbox or
    // label row, Return or Tab in the list. Arrow keys keep the keyboard
    // here, so the list can be walked.
    void leaveToList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyExpansion();
    void applySelection();
    void userSelectionChanged();
    void applyTextSize();
    void showContextMenu(const QPoint& position);

    QPointer<AppModel> model_;
    ModelCommands commands_;
    QTreeView* tree_;
    SidebarModel* rows_;
    SidebarDelegate* delegate_;
    QToolButton* addButton_;
    QMenu* addMenu_;
    AddAccountItems* addItems_;
    // Set while the view is made to show the model's state, so the view's own
    // signals are not taken for the user's.
    bool applying_ = false;
};

} // namespace qp
