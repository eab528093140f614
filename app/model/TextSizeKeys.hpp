#pragma once

#include <Qt>

namespace qp {

// What a key press means for the text size. Ctrl stands for the Command key,
// Alt for Option and Meta for Control.
enum class TextSizeKeyAction { passThrough, bigger, smaller, actualSize };

// Ctrl must be held and Alt and Meta must not; Shift may be. "=" or "+" makes
// the text bigger, "-" or "_" smaller, "0" without Shift resets it; anything
// else passes through.
TextSizeKeyAction textSizeKeyAction(int key, Qt::KeyboardModifiers modifiers);

} // namespace qp
