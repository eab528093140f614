#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QWidget;

namespace qp {

// The standard edit commands of an Edit menu.
enum class EditCommand { undo, redo, cut, copy, paste, remove, selectAll };

// Whether `widget` can perform `command` as it stands: a text field or text
// view (an editable combo box through its field) as its text, selection,
// undo history and read-only state allow; any other widget none.
bool canPerformEdit(const QWidget* widget, EditCommand command);
// Performs `command` on a text field or text view that can; false (and
// nothing done) otherwise. "remove" deletes the selection (a field without
// one: the character after the cursor).
bool performEdit(QWidget* widget, EditCommand command);

// Keeps a window's Edit actions enabled exactly while the widget with the
// keyboard in that window can perform them, and dispatches them only to
// it: a command that cannot act is disabled, so its key passes on to the
// widget, and no slot is ever invoked on a widget that lacks it. `other`
// answers for widgets that are no text field (the message list's Select All
// and Delete, say): none when it has no say.
class EditCommands : public QObject {
    Q_OBJECT
public:
    struct Other {
        std::function<bool(QWidget*, EditCommand)> can;
        std::function<void(QWidget*, EditCommand)> perform;
    };

    EditCommands(QWidget& window, std::map<EditCommand, QAction*> actions, Other other = {},
                 QObject* parent = nullptr);

    // The widget the commands act on: the window's focused widget.
    QWidget* target() const;
    // Recomputes the enabled states (also done on every change of the focus
    // or of the focused text's state).
    void update();

private:
    void follow(QWidget* widget);
    bool can(QWidget* widget, EditCommand command) const;

    QPointer<QWidget> window_;
    std::map<EditCommand, QAction*> actions_;
    Other other_;
    QPointer<QWidget> followed_;
    std::vector<QMetaObject::Connection> followedSignals_;
};

} // namespace qp
