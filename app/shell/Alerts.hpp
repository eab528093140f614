#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QPushButton;
class QWidget;

namespace qp {

// Every alert of the application starts here: a message box over `parent`
// that deletes itself when closed and, when shown, is wide enough for its
// window title to show whole in the title bar beside the window manager's
// buttons (QMessageBox measures only its text).
QMessageBox* makeAlert(QWidget* parent);

// The width an alert needs for `title` in its title bar.
int alertWidthForTitle(const QString& title);

// The dismiss button of every error alert: "OK" in the reject role, the
// default and the escape button, with no action of its own (closing the box
// is its whole job; the box's finished handler clears the state it showed).
QPushButton* alertOKButton(QMessageBox& box);

// Sets the alert's message as plain text: server error texts and names are
// shown verbatim, never read as markup.
void setAlertMessage(QMessageBox& box, const QString& message);

// Opens a window-modal error alert over `parent` (open(), never exec()):
// `title` as the window title and, since some window managers hide titles,
// as the box's own first line; `message` verbatim under it; alertOKButton as
// its only button. `onDismiss` runs once however the box closes; the box
// deletes itself afterwards. `information` shows the information icon in
// place of the warning one (a notice, not a failure).
QMessageBox* openErrorAlert(QWidget* parent, const QString& title, const QString& message,
                            std::function<void()> onDismiss, bool information = false);

} // namespace qp
