#pragma once

#include "model/OutgoingMessage.hpp"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <vector>

namespace qp {

// What files a draft can carry: at most 25 MiB in total, regular local files
// only, each read once with a bound.
namespace AttachmentLoader {

inline constexpr std::int64_t limit = 26'214'400;
inline const QString fallbackMimeType = QStringLiteral("application/octet-stream");

struct Outcome {
    std::vector<OutgoingAttachment> accepted;
    QStringList rejected; // last path components, in the order given
};

// Reads each URL in order against the running total (starting at
// `alreadyAttached`): a URL that is not a local regular file, that cannot be
// read, or that would take the total over the limit is refused. A file is
// opened without blocking and tested again on the open descriptor (FIFOs and
// devices are never read), and at most limit − total + 1 bytes are read, so
// a size attribute that lies (0 under /proc, a growing log) cannot make it
// read more.
Outcome load(const QList<QUrl>& urls, std::int64_t alreadyAttached);

// The MIME type for a file name's extension; the fallback when unknown.
QString mimeTypeForFileName(const QString& fileName);

// The alert text for refused files.
QString refusalText(const QStringList& names);

} // namespace AttachmentLoader

} // namespace qp
