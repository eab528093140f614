#include "app/window/SidebarTree.hpp"

namespace qp {

SidebarTree::SidebarTree(QWidget* parent) : QTreeView(parent) {}

QModelIndex SidebarTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex next = QTreeView::moveCursor(action, modifiers);
    bool down = false;
    switch (action) {
    case MoveDown:
    case MoveNext:
    case MovePageDown:
    case MoveHome:
        down = true;
        break;
    case MoveUp:
    case MovePrevious:
    case MovePageUp:
    case MoveEnd:
        break;
    default:
        return next;
    }
    const auto selectable = [this](const QModelIndex& index) {
        return model() && model()->flags(index).testFlag(Qt::ItemIsSelectable);
    };
    while (next.isValid() && !selectable(next)) {
        next = down ? indexBelow(next) : indexAbove(next);
    }
    return next.isValid() ? next : currentIndex();
}

} // namespace qp
