#pragma once

#include <QObject>

class QActionGroup;
class QMenu;

namespace qp {

class AppModel;

// The View menu's "Sort By" submenu: the six sort fields, a divider, then
// Ascending and Descending, each group exclusive and checked from the model's
// sort order whenever it changes (also by a header click). Choosing either
// writes a sort order of one comparator.
class SortMenu : public QObject {
    Q_OBJECT
public:
    SortMenu(AppModel& model, QMenu& menu);

    QActionGroup* fields() const { return fields_; }
    QActionGroup* directions() const { return directions_; }

private:
    void update();

    AppModel& model_;
    QActionGroup* fields_;
    QActionGroup* directions_;
};

} // namespace qp
