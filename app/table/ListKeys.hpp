#pragma once

#include <QKeyEvent>
#include <QString>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qp {

// The single-key shortcuts of the message list.
enum class ListKey { next, previous, open, archive, trash, star, toggleRead, compose };

// j k o e # s U c, read from the typed text (so "#" and "U" work on every
// layout); none for any other key and for any press with Ctrl, Alt or Meta.
std::optional<ListKey> listKeyFor(const QString& text, Qt::KeyboardModifiers modifiers);

// The row j (+1) or k (−1) selects: one step from the current row (the first
// selected one in row order), kept inside the rows; the first row when nothing
// or nothing listed is selected; none without rows.
std::optional<std::string> steppedSelection(const std::vector<std::string>& rows,
                                            const std::set<std::string>& selection, int step);

} // namespace qp
