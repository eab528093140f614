#include "MainWindowParts.hpp"

#include "MailCommands.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarView.hpp"

#include <QMenuBar>
#include <QToolBar>

namespace qp {

std::function<QWidget*(QWidget* parent)> messageTableFactory(AppModel& model,
                                                             MessageOperations& operations) {
    return [&model, &operations](QWidget* parent) -> QWidget* {
        auto* view = new MessageTableView(model, operations, parent);
        // The detail column makes its stack, and so this view, inside itself.
        for (QWidget* up = parent; up; up = up->parentWidget()) {
            if (auto* pane = qobject_cast<DetailPane*>(up)) {
                view->placeTools(*pane->toolbar());
                break;
            }
        }
        return view;
    };
}

MailCommands* installMailCommands(MainWindow& window, AppModel& model,
                                  MessageOperations& operations, ModelCommands commands,
                                  std::function<void(const QString& id)> openWindow) {
    MailCommands::Hooks hooks;
    hooks.commands = std::move(commands);
    hooks.openWindow = std::move(openWindow);
    if (ContentView* content = window.content()) {
        hooks.sidebar = content->sidebar();
        if (content->detail()) {
            hooks.toolbar = content->detail()->toolbar();
        }
    }
    return new MailCommands(model, operations, std::move(hooks), *window.menuBar());
}

} // namespace qp
