/*
 * Fills a menu with one checkable item per sort field and, after a separator, Ascending and
 * Descending. Each set is in its own exclusive QActionGroup. Triggering an item writes a new sort
 * order to the model, derived from the current one. The model's sortOrderChanged then runs update,
 * which sets the checks from the model, so checks also follow changes made elsewhere. Parented to
 * the menu, so it lives as long as the menu does.
 */
#include "SortMenu.hpp"

#include "app/model/AppModel.hpp"
#include "app/table/SortFields.hpp"

#include <QActionGroup>
#include <QMenu>

namespace qp {

SortMenu::SortMenu(AppModel& model, QMenu& menu)
    : QObject(&menu), model_(model), fields_(new QActionGroup(this)),
      directions_(new QActionGroup(this)) {
    for (SortField field : sortfields::allCases) {
        QAction* action = menu.addAction(tr(sortfields::title(field).c_str()));
        action->setCheckable(true);
        // The field's integer value is kept in the item so update can match items to the model's
        // current field.
        action->setData(static_cast<int>(field));
        fields_->addAction(action);
        connect(action, &QAction::triggered, this, [this, field] {
            // The check mark a click leaves comes back through sortOrderChanged and update, not
            // from the click itself.
            model_.setSortOrder(sortfields::choosingField(model_.sortOrder(), field));
        });
    }
    menu.addSeparator();
    for (bool ascending : {true, false}) {
        QAction* action = menu.addAction(ascending ? tr("Ascending") : tr("Descending"));
        action->setCheckable(true);
        action->setData(ascending);
        directions_->addAction(action);
        connect(action, &QAction::triggered, this, [this, ascending] {
            model_.setSortOrder(sortfields::choosingDirection(model_.sortOrder(), ascending));
        });
    }
    connect(&model_, &AppModel::sortOrderChanged, this, &SortMenu::update);
    // Sets the checks once at construction, before any change signal arrives.
    update();
}

void SortMenu::update() {
    const SortField field = sortfields::currentField(model_.sortOrder());
    const bool ascending = sortfields::currentAscending(model_.sortOrder());
    for (QAction* action : fields_->actions()) {
        // Compared by stored integer, so only the item of the current field ends up checked.
        action->setChecked(action->data().toInt() == static_cast<int>(field));
    }
    for (QAction* action : directions_->actions()) {
        action->setChecked(action->data().toBool() == ascending);
    }
}

} // namespace qp
