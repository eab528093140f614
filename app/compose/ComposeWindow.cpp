/*
 * Builds the window around one ComposeView: the toolbar and the File menu reuse the view's own
 * actions, and the title follows the view's titleChanged signal. Every close goes through
 * confirmClose. That check reads the view's close state and sending flag and the pending save
 * question, and otherwise asks before losing changes. The answer reaches handleCloseAnswer, which
 * either marks the close state finished at once or first saves the draft asynchronously.
 * deciding() reports the same three pieces of state (question_, savingToClose_ and the finished
 * flag) to outside callers.
 */
#include "app/compose/ComposeWindow.hpp"

#include "app/compose/ComposeEditorController.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/compose/FormatBar.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/Spawn.hpp"
#include "app/shell/Alerts.hpp"
#include "app/shell/EditCommands.hpp"
#include "app/shell/WindowManager.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>

namespace qp {

namespace {

// Qt shows "[*][*]" as a literal "[*]", so doubling each one keeps a subject such as "Fix [*] now"
// from being read as the marker; it becomes "Fix [*][*] now" and is shown unchanged.
QString windowTitleText(const QString& title) {
    // "[*]" is the modified marker of Qt's window titles; a subject may hold it.
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return escaped;
}

} // namespace

// The initializers run in the order the members are declared, so the view exists before the
// toolbar. The view is parented to this window and is deleted with it.
ComposeWindow::ComposeWindow(AppModel& model, ComposeActions actions, ComposeDraft draft,
                             ContactsService& contacts, QWidget* parent)
    : QMainWindow(parent), model_(&model),
      view_(new ComposeView(model, std::move(actions), std::move(draft), contacts, this)),
      toolBar_(addToolBar(QStringLiteral("Compose"))) {
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(view_);
    resize(WindowManager::composeInitialSize);
    // Gives the close state the window that it belongs to.
    view_->closeState().window = this;

    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->addAction(view_->sendAction());
    toolBar_->addAction(view_->attachAction());
    toolBar_->addSeparator();
    toolBar_->addAction(view_->plainTextAction());
    toolBar_->addAction(view_->richTextAction());
    toolBar_->addSeparator();
    toolBar_->addAction(view_->bccAction());

    setWindowTitle(windowTitleText(view_->title()));
    // With this as the context object, the connection ends when the window is destroyed.
    connect(view_, &ComposeView::titleChanged, this,
            [this](const QString& title) { setWindowTitle(windowTitleText(title)); });
    buildMenus();
}

void ComposeWindow::registerWith(WindowManager& windows, ComposeActions actions,
                                 ContactsService& contacts) {
    // When the given service is gone by the time a later compose window is made, the factory falls
    // back to the shared service.
    QPointer<ContactsService> service(&contacts);
    AppModel* model = &windows.model();
    windows.registerCompose(
        [model, actions, service](const UUID&, const ComposeDraft& draft) -> QWidget* {
            return new ComposeWindow(*model, actions, draft,
                                     service ? *service : ContactsService::shared());
        });
}

QMenu* ComposeWindow::menu(const QString& title) const {
    for (QAction* action : menuBar()->actions()) {
        // Mnemonic ampersands are removed before comparing, so "File" matches "&File" and "Format"
        // matches "F&ormat"; nullptr when no top-level menu has the title.
        if (action->menu() && action->menu()->title().remove(QLatin1Char('&')) == title) {
            return action->menu();
        }
    }
    return nullptr;
}

void ComposeWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* close = file->addAction(QStringLiteral("Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addSeparator();
    file->addAction(view_->sendAction());
    file->addAction(view_->attachAction());

    // Edit acts on the field that has the focus, when that field can.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    const struct {
        const char* title;
        QKeySequence::StandardKey keys;
        EditCommand command;
    } editItems[] = {
        {"Undo", QKeySequence::Undo, EditCommand::undo},
        {"Redo", QKeySequence::Redo, EditCommand::redo},
        {"Cut", QKeySequence::Cut, EditCommand::cut},
        {"Copy", QKeySequence::Copy, EditCommand::copy},
        {"Paste", QKeySequence::Paste, EditCommand::paste},
        {"Select All", QKeySequence::SelectAll, EditCommand::selectAll},
    };
    // One action per EditCommand, handed to EditCommands, which is refreshed each time the Edit
    // menu is about to show.
    std::map<EditCommand, QAction*> editActions;
    for (const auto& item : editItems) {
        QAction* action = edit->addAction(QString::fromLatin1(item.title));
        action->setShortcut(item.keys);
        // The fields handle these keys themselves; the items are for the mouse.
        action->setShortcutContext(Qt::WidgetShortcut);
        editActions[item.command] = action;
    }
    auto* editCommands = new EditCommands(*this, std::move(editActions), {}, this);
    connect(edit, &QMenu::aboutToShow, editCommands, &EditCommands::update);

    ComposeEditorController& editor = view_->editor();
    QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
    // A QPointer, so the Show Fonts and Show Colors items do nothing once the format bar has been
    // deleted.
    QPointer<FormatBar> bar = view_->formatBar();
    // The helper captures `format` by reference; it is only called while buildMenus runs, so the
    // reference stays valid.
    const auto add = [&](const QString& title, QKeySequence keys, std::function<void()> call) {
        QAction* action = format->addAction(title, this, std::move(call));
        action->setShortcut(keys);
        return action;
    };
    using Trait = ComposeEditorController::FontTrait;
    add(QStringLiteral("Show Fonts"), QKeySequence(Qt::CTRL | Qt::Key_T), [bar] {
        if (bar)
            bar->showFonts();
    });
    add(QStringLiteral("Bold"), QKeySequence(Qt::CTRL | Qt::Key_B),
        [&editor] { editor.toggleFontTrait(Trait::bold); });
    add(QStringLiteral("Italic"), QKeySequence(Qt::CTRL | Qt::Key_I),
        [&editor] { editor.toggleFontTrait(Trait::italic); });
    add(QStringLiteral("Underline"), QKeySequence(Qt::CTRL | Qt::Key_U),
        [&editor] { editor.toggleUnderline(); });
    format->addSeparator();
    add(QStringLiteral("Bigger"), {}, [&editor] { editor.adjustFontSize(+1); });
    add(QStringLiteral("Smaller"), {}, [&editor] { editor.adjustFontSize(-1); });
    format->addSeparator();
    add(QStringLiteral("Show Colors"), {}, [bar] {
        if (bar)
            bar->showColors();
    });
    format->addSeparator();
    add(QStringLiteral("Align Left"), {}, [&editor] { editor.setAlignment(Qt::AlignLeft); });
    add(QStringLiteral("Center"), {}, [&editor] { editor.setAlignment(Qt::AlignHCenter); });
    add(QStringLiteral("Align Right"), {}, [&editor] { editor.setAlignment(Qt::AlignRight); });
    // Every Format item, Show Fonts included, is enabled only for a rich-text draft that is not
    // being sent. The lambda reruns on the Rich Text toggle and on sendingChanged, and once now to
    // set the initial state.
    const auto updateFormat = [format, this] {
        const bool enabled = view_->draft().isRichText && !view_->sending();
        for (QAction* action : format->actions()) {
            action->setEnabled(enabled);
        }
    };
    connect(view_->richTextAction(), &QAction::toggled, this, updateFormat);
    connect(view_, &ComposeView::sendingChanged, this, updateFormat);
    updateFormat();

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* bigger =
        viewMenu->addAction(QStringLiteral("Make Text Bigger"), this, [this] { stepTextSize(+1); });
    // Ctrl+= is added beside Ctrl++ so that Bigger works without Shift on keyboards where + shares
    // the = key.
    bigger->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    QAction* smaller = viewMenu->addAction(QStringLiteral("Make Text Smaller"), this,
                                           [this] { stepTextSize(-1); });
    smaller->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
}

// With focus in an editable rich-text editor, the step changes the editor's font size; otherwise
// it steps the app-wide text size preference, and nothing happens once the model is gone.
void ComposeWindow::stepTextSize(int delta) {
    ComposeTextEdit* text = view_->textView();
    if (text && text->hasFocus() && text->acceptRichText() && !text->isReadOnly()) {
        view_->editor().adjustFontSize(delta);
        return;
    }
    if (model_) {
        model_->preferences().stepTextSize(delta);
    }
}

void ComposeWindow::closeEvent(QCloseEvent* event) {
    // Only an allowed close reaches QMainWindow; with WA_DeleteOnClose the window is then deleted.
    if (confirmClose()) {
        QMainWindow::closeEvent(event);
        event->accept();
    } else {
        event->ignore();
    }
}

bool ComposeWindow::confirmClose() {
    // Checked first, so once the close state is finished, a later close passes even though the
    // other guards would refuse it.
    if (view_->closeState().finished) {
        return true;
    }
    // A send under way keeps the window: its failure must have a place to
    // show, and the message must not be lost with it.
    if (view_->sending()) {
        return false;
    }
    // Refuses a second close while the question is already open, so at most one question exists at
    // a time.
    if (question_) {
        return false;
    }
    if (!view_->hasUnsavedChanges()) {
        return true;
    }
    auto* box = makeAlert(this);
    // The box deletes itself after it is answered, and the QPointer question_ then reads null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(saveQuestion);
    box->setInformativeText(saveExplanation);
    box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Escape picks Cancel, which keeps the window open.
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // Answered, even before the box is deleted.
        question_ = nullptr;
        QAbstractButton* clicked = box->clickedButton();
        // A box closed without any button clicked counts as Cancel.
        handleCloseAnswer(clicked ? static_cast<int>(box->buttonRole(clicked))
                                  : static_cast<int>(QMessageBox::RejectRole));
    });
    question_ = box;
    // open() does not block: this close is refused now, and only the answer can lead to a later
    // close.
    box->open();
    return false;
}

bool ComposeWindow::deciding() const {
    return question_ || savingToClose_ || view_->closeState().finished;
}

void ComposeWindow::handleCloseAnswer(int role) {
    switch (static_cast<QMessageBox::ButtonRole>(role)) {
    case QMessageBox::AcceptRole: {
        // Set before the save starts, so deciding() stays true while the save is under way.
        savingToClose_ = true;
        // The coroutine can outlive the window and the view, so both are held as QPointers and
        // checked after the await.
        QPointer<ComposeWindow> self = this;
        QPointer<ComposeView> view = view_;
        spawn([self, view]() -> QCoro::Task<> {
            if (!view) {
                co_return;
            }
            auto pending = view->saveDraft();
            const bool saved = co_await pending;
            // A failed save leaves the window open; only a stored draft finishes the close state,
            // and the flag is cleared in both cases.
            if (saved && view) {
                view->closeState().finish();
            }
            if (self) {
                self->savingToClose_ = false;
            }
        });
        break;
    }
    case QMessageBox::DestructiveRole:
        view_->closeState().finish();
        break;
    // Cancel and a dismissed box leave the window open and unchanged.
    default:
        break;
    }
}

} // namespace qp
