/*
 * Builds the detail column: a toolbar above a stacked widget whose first page is the message
 * table, with a reader page added on top whenever AppModel::path ends in an id. pathChanged keeps
 * the reader page, the Back action and the current page in step with the path.
 * updateToolbarVisibility hides the toolbar whenever it has no visible action that is not a
 * separator, and the event filter runs that check again after any action is added, changed or
 * removed, including the table's own tools.
 */
#include "app/window/DetailPane.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"

#include <QAction>
#include <QEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace qp {

namespace {

// Filled with the Base palette colour, so a missing table or reader still paints as a blank list
// area rather than as the window background.
QWidget* emptyPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);
    return panel;
}

} // namespace

DetailPane::DetailPane(AppModel& model, Factories factories, QWidget* parent)
    : QWidget(parent), model_(&model), factories_(std::move(factories)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(18, 18));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    back_ = new QAction(symbolIcon("chevron.left"), QStringLiteral("Back"), this);
    back_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    back_->setShortcutContext(Qt::WindowShortcut);
    back_->setToolTip(helpText(QStringLiteral("Back"), back_->shortcut()));
    back_->setVisible(false);
    toolbar_->addAction(back_);
    layout->addWidget(toolbar_);

    stack_ = new QStackedWidget(this);
    // A missing factory and a factory that returns null both fall back to an empty panel, so
    // table_ is never null.
    table_ = factories_.messageTable ? factories_.messageTable(stack_) : nullptr;
    if (!table_) {
        table_ = emptyPanel(stack_);
    }
    stack_->addWidget(table_);
    layout->addWidget(stack_, 1);

    // Pops the last id: a path {"x","y"} becomes {"x"}. An empty path, or a model that is already
    // gone, leaves everything as it is.
    connect(back_, &QAction::triggered, this, [this] {
        if (!model_ || model_->path().empty()) {
            return;
        }
        auto path = model_->path();
        path.pop_back();
        model_->setPath(std::move(path));
    });
    connect(&model, &AppModel::pathChanged, this, &DetailPane::pathChanged);
    toolbar_->installEventFilter(this);
    pathChanged();
    updateToolbarVisibility();
}

bool DetailPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_ &&
        (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged ||
         event->type() == QEvent::ActionRemoved)) {
        // After the toolbar has taken the change in.
        QMetaObject::invokeMethod(this, &DetailPane::updateToolbarVisibility, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void DetailPane::updateToolbarVisibility() {
    const QList<QAction*> actions = toolbar_->actions();
    toolbar_->setVisible(std::any_of(actions.begin(), actions.end(), [](QAction* action) {
        return action->isVisible() && !action->isSeparator();
    }));
}

QWidget* DetailPane::messageArea() const {
    return stack_;
}

void DetailPane::pathChanged() {
    if (!model_) {
        return;
    }
    const auto& path = model_->path();
    const std::string wanted = path.empty() ? std::string() : path.back();
    // Nothing to do when the id is unchanged and either the table should show or the reader for
    // that id still exists; a reader destroyed elsewhere (reader_ is a QPointer) is built again.
    if (wanted == readerID_ && (wanted.empty() || reader_)) {
        return;
    }
    if (reader_) {
        stack_->removeWidget(reader_);
        // Taken off the stack at once but deleted later, from the event loop.
        reader_->deleteLater();
        reader_ = nullptr;
    }
    readerID_ = wanted;
    if (!wanted.empty()) {
        QWidget* reader = factories_.reader ? factories_.reader(wanted, stack_) : nullptr;
        reader_ = reader ? reader : emptyPanel(stack_);
        stack_->addWidget(reader_);
        stack_->setCurrentWidget(reader_);
        // The reader takes the keyboard, as the list had it: Space, Page Down
        // and End scroll the message at once.
        reader_->setFocus(Qt::OtherFocusReason);
    } else {
        stack_->setCurrentWidget(table_);
    }
    back_->setVisible(!wanted.empty());
    updateToolbarVisibility();
}

} // namespace qp
