/*
 * Maps a key press and its modifiers to a text-size action.
 */
#include "app/model/TextSizeKeys.hpp"

namespace qp {

TextSizeKeyAction textSizeKeyAction(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl+Alt+= or Ctrl+Meta+= passes through, while Shift alone may join Ctrl.
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
        return TextSizeKeyAction::passThrough;
    }
    switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return TextSizeKeyAction::bigger;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return TextSizeKeyAction::smaller;
    case Qt::Key_0:
        // Ctrl+Shift+0 passes through, while Ctrl+Shift+= arriving as Key_Plus still makes the
        // text bigger.
        return (modifiers & Qt::ShiftModifier) ? TextSizeKeyAction::passThrough
                                               : TextSizeKeyAction::actualSize;
    default:
        return TextSizeKeyAction::passThrough;
    }
}

} // namespace qp
