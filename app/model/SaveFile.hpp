#pragma once

#include <QString>
#include <string_view>

namespace qp {

// Replaces the file at `path` with `bytes` in one step (a temporary file
// renamed into place), so a reader never sees half a file. Throws
// std::runtime_error with the system's reason when it fails. Blocking: run it
// on the core pool.
void writeFileAtomically(const QString& path, std::string_view bytes);

} // namespace qp
