/*
 * Turns keyboard and mouse input on the message list into calls on MessageOperations and into
 * selection changes on AppModel. A key first passes through event, which claims an unmodified
 * Delete during shortcut override. keyPressEvent then handles Delete and Return itself, offers
 * other keys to handleListKey and finally to QTableView. The MessageTableModel given to
 * setMessageModel supplies the displayed row order for stepping and for right clicks; until it is
 * set, list keys and the context menu do nothing. selectOnly writes the selection to AppModel
 * rather than to the view's selection model.
 */
#include "MessageTable.hpp"

#include "ListKeys.hpp"
#include "MessageActions.hpp"
#include "MessageOperations.hpp"
#include "MessageTableModel.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace qp {

MessageTable::MessageTable(AppModel& model, MessageOperations& operations, QWidget* parent)
    : QTableView(parent), model_(model), operations_(operations) {}

// messages_ and the view's model must be the same object, because row numbers from indexAt are
// looked up in messages_.
void MessageTable::setMessageModel(MessageTableModel* model) {
    messages_ = model;
    setModel(model);
}

bool MessageTable::event(QEvent* event) {
    // Accepting ShortcutOverride makes Qt deliver the key to this widget as an ordinary KeyPress,
    // which keyPressEvent handles. Only Delete with no modifier is claimed, so Delete with a
    // modifier can still reach a window shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete is the table's own while it has the focus; the menu's Delete
        // (same key) acts everywhere else.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void MessageTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        operations_.trash(operations_.selectedMessages());
        event->accept();
        return;
    }
    // Shift is not in the mask, so Shift+Return still opens; with Ctrl, Alt or Meta the key falls
    // through to the list keys and the base class. The event is accepted even with nothing
    // selected, so Return never reaches QTableView.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (!model_.selection().empty()) {
            operations_.openSelected();
        }
        event->accept();
        return;
    }
    if (handleListKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool MessageTable::handleListKey(QKeyEvent* event) {
    // The preference is read on every key, so switching "gmailShortcuts" takes effect at once.
    // Returning false hands the key to QTableView, whose handling of text keys includes type-ahead
    // through keyboardSearch.
    if (!model_.preferences().boolean("gmailShortcuts") || !messages_) {
        return false;
    }
    // An empty optional means the typed text is no list key.
    const auto key = listKeyFor(event->text(), event->modifiers());
    if (!key) {
        return false;
    }
    switch (*key) {
    case ListKey::next:
    case ListKey::previous:
        // steppedSelection gets the displayed ids, the current selection and +1 or -1; when it
        // yields nothing the selection stays as it is, yet the key still counts as handled.
        if (const auto target = steppedSelection(messages_->rowIDs(), model_.selection(),
                                                 *key == ListKey::next ? 1 : -1)) {
            selectOnly(*target);
        }
        break;
    case ListKey::open:
        operations_.openSelected();
        break;
    case ListKey::archive:
        operations_.archive(operations_.selectedMessages());
        break;
    case ListKey::trash:
        operations_.trash(operations_.selectedMessages());
        break;
    case ListKey::star:
        operations_.toggleStar(operations_.selectedMessages());
        break;
    case ListKey::toggleRead:
        operations_.toggleRead(operations_.selectedMessages());
        break;
    case ListKey::compose:
        operations_.newMessage(std::string());
        break;
    }
    return true;
}

void MessageTable::keyboardSearch(const QString& search) {
    if (model_.preferences().boolean("gmailShortcuts")) {
        return;
    }
    QTableView::keyboardSearch(search);
}

// The view's own selection follows through AppModel::selectionChanged. rowOf gives -1 for an id
// that is not listed, and then nothing is scrolled.
void MessageTable::selectOnly(const std::string& id) {
    model_.setSelection({id});
    const int row = messages_->rowOf(id);
    if (row >= 0) {
        scrollTo(messages_->index(row, 0));
    }
}

void MessageTable::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Opening needs the click to land on a row, so a double click on the empty space below the
    // rows does nothing.
    if (indexAt(event->position().toPoint()).isValid() && !model_.selection().empty()) {
        operations_.openSelected();
    }
}

std::vector<MessageSummary> MessageTable::clickedMessages(int row) const {
    if (!messages_ || row < 0 || row >= messages_->rowCount()) {
        return {};
    }
    // rows() is in displayed order, so the view's row number indexes it directly.
    const std::string& clicked = messages_->rows()[static_cast<std::size_t>(row)].id;
    const auto& selection = model_.selection();
    std::vector<MessageSummary> out;
    for (const MessageSummary& message : model_.messages()) {
        // For example, with {a, b} selected, a right click on b yields a and b, while a right
        // click on c yields only c. Results follow model_.messages() order, and a clicked id
        // missing from that list yields an empty result.
        if (selection.count(clicked) ? selection.count(message.id) != 0 : message.id == clicked) {
            out.push_back(message);
        }
    }
    return out;
}

QMenu* MessageTable::contextMenuAt(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        return nullptr;
    }
    auto items = clickedMessages(index.row());
    if (items.empty()) {
        return nullptr;
    }
    // The menu is a child of the table and MessageActions a child of the menu, so deleting the
    // menu deletes the actions with it.
    auto* menu = new QMenu(this);
    auto* actions = new MessageActions(model_, operations_, false, menu);
    actions->setItems(std::move(items));
    actions->addTo(*menu);
    return menu;
}

void MessageTable::contextMenuEvent(QContextMenuEvent* event) {
    // Mouse context events reach the view in viewport coordinates.
    QMenu* menu = contextMenuAt(event->pos());
    if (!menu) {
        return;
    }
    // popup returns at once; WA_DeleteOnClose frees the menu and its MessageActions when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace qp
