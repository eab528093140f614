/*
 * Turns the typed text of a key press into one of the list's single-key shortcuts, and finds the
 * row that j or k moves the selection to, within the bounds of the rows.
 */
#include "ListKeys.hpp"

#include <algorithm>

namespace qp {

std::optional<ListKey> listKeyFor(const QString& text, Qt::KeyboardModifiers modifiers) {
    // Shift is not in this mask, which lets "U" and "#" through when typed with Shift.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return std::nullopt;
    }
    // Empty text, as from a bare modifier, and multi-character text, as from an input method,
    // never map to a key.
    if (text.size() != 1) {
        return std::nullopt;
    }
    switch (text.front().unicode()) {
    case u'j':
        return ListKey::next;
    case u'k':
        return ListKey::previous;
    case u'o':
        return ListKey::open;
    case u'e':
        return ListKey::archive;
    case u'#':
        return ListKey::trash;
    case u's':
        return ListKey::star;
    case u'U':
        return ListKey::toggleRead;
    case u'c':
        return ListKey::compose;
    default:
        return std::nullopt;
    }
}

std::optional<std::string> steppedSelection(const std::vector<std::string>& rows,
                                            const std::set<std::string>& selection, int step) {
    if (rows.empty()) {
        return std::nullopt;
    }
    // The current row is the first selected one in row order, not in the set's sorted order.
    const auto current = std::find_if(rows.begin(), rows.end(),
                                      [&](const std::string& id) { return selection.count(id); });
    if (current == rows.end()) {
        return rows.front();
    }
    const auto index = static_cast<long>(current - rows.begin());
    const long last = static_cast<long>(rows.size()) - 1;
    // The step is clamped to the rows. With 5 rows, index 4 plus 1 stays at 4, and index 0 minus 1
    // stays at 0.
    return rows[static_cast<std::size_t>(std::clamp(index + step, 0L, last))];
}

} // namespace qp
