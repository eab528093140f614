#pragma once

#include <QKeySequence>
#include <QLocale>
#include <QString>
#include <QTextDocument>
#include <cstdint>

namespace qp {

// Data (a label path, an account name) used as the title of a menu item,
// button or tab: "&" is doubled so Qt shows it instead of taking the next
// letter as a mnemonic.
QString escapeMnemonics(const QString& text);

// Removes spaces and tabs (Unicode Zs and U+0009) from both ends; line breaks
// stay. What name fields test before they enable their button.
QString trimmedSpacesAndTabs(const QString& text);

// A byte count as file sizes are shown: decimal units, "Zero KB", "1 byte",
// "532 bytes", "120 KB", "26.2 MB", "1.5 GB" (KB whole, MB one decimal, GB and
// TB two, trailing zeros dropped; a value that rounds to 1000 moves up a unit).
QString fileByteCount(std::int64_t bytes, const QLocale& locale = QLocale());

// The help text of a control whose action has a shortcut: the title, then the
// keys as this desktop writes them in parentheses: "Send (Ctrl+Shift+D)".
QString helpText(const QString& title, const QKeySequence& keys);

} // namespace qp

namespace qp {

// A tooltip that shows `text` exactly: Qt reads a tooltip that looks like
// markup as rich text, so data is converted to an HTML rendering of itself.
QString plainToolTip(const QString& text);

} // namespace qp
