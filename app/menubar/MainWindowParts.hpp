#pragma once

#include "app/shell/ModelCommands.hpp"

#include <QString>
#include <QWidget>
#include <functional>

namespace qp {

class AppModel;
class MailCommands;
class MainWindow;
class MessageOperations;

// What this part puts into the main window: the message list as the root of
// the detail column (the main toolbar, then the list's search field and
// pager, go into the column's toolbar), and the menu bar.
std::function<QWidget*(QWidget* parent)> messageTableFactory(AppModel& model,
                                                             MessageOperations& operations);

MailCommands* installMailCommands(MainWindow& window, AppModel& model,
                                  MessageOperations& operations, ModelCommands commands,
                                  std::function<void(const QString& id)> openWindow);

} // namespace qp
