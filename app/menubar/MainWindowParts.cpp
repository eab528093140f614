/*
 * Puts the message list and the menu bar into the main window. messageTableFactory returns a
 * builder for a MessageTableView; when one of the view's ancestors is a DetailPane, that pane's
 * toolbar gets a MailToolbar first and then the list's own tools. The toolbar's operations call
 * the same MessageOperations and AppModel that the list uses. installMailCommands fills
 * MailCommands hooks from the window's content, builds the menu bar, and adds the list's find
 * action to the Edit menu. Both capture model and operations by reference, so they must outlive
 * the builder and the widgets it makes.
 */
#include "MainWindowParts.hpp"

#include "MailCommands.hpp"
#include "app/model/AppModel.hpp"
#include "app/reader/MailToolbar.hpp"
#include "app/table/MessageOperations.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarView.hpp"

#include <QMenuBar>
#include <QToolBar>

namespace qp {

namespace {

// The main toolbar's operations, on the same model operations as the list's.
MailToolbar::Operations toolbarOperations(AppModel& model, MessageOperations& operations) {
    MailToolbar::Operations out;
    // Every lambda here captures by reference and runs when the toolbar is used, so model and
    // operations must live as long as the toolbar.
    out.selectedMessages = [&operations] {
        return operations.selectedMessages();
    };
    out.newMessage = [&operations](const std::string& to) {
        operations.newMessage(to);
    };
    out.remove = [&operations](const std::vector<MessageSummary>& messages,
                               MailToolbar::Removal removal) {
        // Each removal kind goes to its own MessageOperations call on the same message list.
        switch (removal) {
        case MailToolbar::Removal::archive:
            operations.archive(messages);
            break;
        case MailToolbar::Removal::trash:
            operations.trash(messages);
            break;
        case MailToolbar::Removal::markSpam:
            operations.markSpam(messages);
            break;
        }
    };
    out.reply = [&model](bool replyAll, AppModel::ComposeWanted wanted) {
        return model.reply(replyAll, std::nullopt, std::move(wanted));
    };
    out.forward = [&model](AppModel::ComposeWanted wanted) -> QCoro::Task<> {
        // wanted goes along with the request, so a preparation the user gave up yields no source
        // and nothing is forwarded.
        auto pending = model.sourceMessage(std::nullopt, std::move(wanted));
        const auto source = co_await pending;
        // Nothing without a source; a failed fetch was reported by the model.
        if (source) {
            // first is the message summary and second its parsed form, as sourceMessage pairs
            // them.
            model.forward(source->first, source->second);
        }
    };
    out.toggleStar = [&operations](const std::vector<MessageSummary>& messages) {
        operations.toggleStar(messages);
    };
    return out;
}

} // namespace

std::function<QWidget*(QWidget* parent)> messageTableFactory(AppModel& model,
                                                             MessageOperations& operations) {
    return [&model, &operations](QWidget* parent) -> QWidget* {
        auto* view = new MessageTableView(model, operations, parent);
        // The detail column makes its stack, and so this view, inside itself:
        // its toolbar gets the main toolbar, then the search field and pager.
        for (QWidget* up = parent; up; up = up->parentWidget()) {
            if (auto* pane = qobject_cast<DetailPane*>(up)) {
                // Parented to the view, so the toolbar goes when the view goes. It is added before
                // placeTools, which puts the main toolbar ahead of the search field and pager.
                auto* tools = new MailToolbar(model, toolbarOperations(model, operations), view);
                tools->addTo(*pane->toolbar());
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
    // content() or its detail may be null; the hooks then keep null pointers for the sidebar,
    // toolbar and message area.
    if (ContentView* content = window.content()) {
        hooks.sidebar = content->sidebar();
        if (content->detail()) {
            hooks.toolbar = content->detail()->toolbar();
            hooks.messageArea = content->detail()->messageArea();
        }
    }
    auto* mail = new MailCommands(model, operations, std::move(hooks), *window.menuBar());
    // Edit ▸ Find (Ctrl+F) goes to the list's search field.
    if (ContentView* content = window.content(); content && content->detail()) {
        // Find and its separator are added only when the detail's table really is a
        // MessageTableView; otherwise Edit has no Find item.
        if (auto* list = qobject_cast<MessageTableView*>(content->detail()->messageTable())) {
            mail->editMenu->addSeparator();
            mail->editMenu->addAction(list->findAction());
        }
    }
    return mail;
}

} // namespace qp
