/*
 * Keeps the menu bar's action set over the selected messages, resetting its items whenever any of
 * seven model signals fires.
 */
#include "MessageMenu.hpp"

#include "MessageOperations.hpp"
#include "app/model/AppModel.hpp"

namespace qp {

MessageMenu::MessageMenu(AppModel& model, MessageOperations& operations, QObject* parent)
    : QObject(parent), model_(model), operations_(operations),
      actions_(model, operations, true, this) {
    for (auto signal :
         {&AppModel::selectionChanged, &AppModel::messagesChanged, &AppModel::pathChanged,
          &AppModel::openedChanged, &AppModel::sidebarSelectionChanged, &AppModel::accountsChanged,
          &AppModel::labelsChanged}) {
        connect(&model_, signal, this, &MessageMenu::update);
    }
    // Sets the items once up front, so the actions have their state before any signal arrives.
    update();
}

void MessageMenu::update() {
    actions_.setItems(operations_.selectedMessages());
}

} // namespace qp
