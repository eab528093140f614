#pragma once

#include "MessageActions.hpp"

#include <QObject>

class QMenu;

namespace qp {

class AppModel;
class MessageOperations;

// The menu bar's Message menu: the message actions with their shortcuts over
// the selected messages (the reader's message, else the selected rows),
// brought up to date whenever the model's state behind them changes, so a
// shortcut fires only while its action can act.
class MessageMenu : public QObject {
    Q_OBJECT
public:
    MessageMenu(AppModel& model, MessageOperations& operations, QObject* parent = nullptr);

    MessageActions& actions() { return actions_; }
    // Fills `menu` with the actions.
    void fill(QMenu& menu) const { actions_.addTo(menu); }

private:
    void update();

    AppModel& model_;
    MessageOperations& operations_;
    MessageActions actions_;
};

} // namespace qp
