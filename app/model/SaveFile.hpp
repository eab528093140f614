#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qp {

// A file that could not be written: what() is "The file couldn’t be saved:
// <reason>"; reason() is the system's words alone, for callers with their own
// sentence.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Replaces the file at `path` with `bytes` in one step (a temporary file
// renamed into place), so a reader never sees half a file. Throws
// FileWriteError when it fails. Blocking: run it on the core pool.
void writeFileAtomically(const QString& path, std::string_view bytes);

} // namespace qp
