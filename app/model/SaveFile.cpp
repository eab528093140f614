/*
 * Writes whole files through QSaveFile and reports any failure as a FileWriteError carrying Qt's
 * own error text.
 */
#include "app/model/SaveFile.hpp"

#include <QSaveFile>
#include <stdexcept>
#include <string>
#include <utility>

namespace qp {

FileWriteError::FileWriteError(std::string reason)
    : std::runtime_error("The file couldn\u2019t be saved: " + reason), reason_(std::move(reason)) {
}

void writeFileAtomically(const QString& path, std::string_view bytes) {
    QSaveFile file(path);
    // A short write counts as a failure just like a failed open or commit; without commit the file
    // at `path` is left as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        throw FileWriteError(file.errorString().toStdString());
    }
}

} // namespace qp
