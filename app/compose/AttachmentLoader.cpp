/*
 * Turns dropped or chosen URLs into outgoing attachments under one shared byte budget. load walks
 * the URLs in order, and readBounded reads each local file only when it fits what remains of
 * limit. Each refused name is collected for refusalText. MIME types come from the file name's
 * extension alone.
 */
#include "app/compose/AttachmentLoader.hpp"

#include "app/shell/ShellText.hpp"

#include <QFileInfo>
#include <QMimeDatabase>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::AttachmentLoader {

namespace {

QString lastPathComponent(const QUrl& url) {
    QString name = url.fileName();
    if (name.isEmpty()) {
        name = QFileInfo(url.path()).fileName();
    }
    // The URL's display string is the name when neither the URL nor its path has a last component.
    return name.isEmpty() ? url.toDisplayString() : name;
}

// The file's bytes when it is a regular file holding at most `room` bytes;
// none otherwise.
std::optional<std::string> readBounded(const QString& path, std::int64_t room) {
    struct stat before {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_size > room) {
        return std::nullopt;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        std::string data;
        // One byte more than the room is read, so a file that turns out larger than stat said is
        // caught by used > room.
        const std::size_t wanted = static_cast<std::size_t>(room) + 1;
        // The buffer starts at no more than 64 KiB and doubles as it fills, never past wanted.
        // With room 100000 it grows from 65536 to 100001 bytes.
        data.resize(std::min<std::size_t>(wanted, 1u << 16));
        std::size_t used = 0;
        bool failed = false;
        while (used < wanted) {
            if (used == data.size()) {
                data.resize(std::min(wanted, data.size() * 2));
            }
            const ssize_t got = ::read(fd, data.data() + used, data.size() - used);
            if (got < 0) {
                if (errno == EINTR) {
                    // A read interrupted by a signal is retried.
                    continue;
                }
                failed = true;
                break;
            }
            if (got == 0) {
                break;
            }
            used += static_cast<std::size_t>(got);
        }
        // A read error, or more bytes than the room, leaves the result empty and the file refused.
        if (!failed && used <= static_cast<std::size_t>(room)) {
            data.resize(used);
            result = std::move(data);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

Outcome load(const QList<QUrl>& urls, std::int64_t alreadyAttached) {
    Outcome outcome;
    std::int64_t total = alreadyAttached;
    for (const QUrl& url : urls) {
        const QString name = lastPathComponent(url);
        std::optional<std::string> data;
        // Once total passes limit, which alreadyAttached alone can do, nothing more is read. When
        // room is 0, only empty files pass.
        if (url.isLocalFile() && total <= limit) {
            data = readBounded(url.toLocalFile(), limit - total);
        }
        if (!data) {
            outcome.rejected << name;
            continue;
        }
        // Only accepted files add to the running total; refused ones cost nothing.
        total += static_cast<std::int64_t>(data->size());
        outcome.accepted.emplace_back(UUID::random(), name.toStdString(),
                                      mimeTypeForFileName(name).toStdString(), std::move(*data));
    }
    return outcome;
}

QString mimeTypeForFileName(const QString& fileName) {
    if (QFileInfo(fileName).suffix().isEmpty()) {
        return fallbackMimeType; // named files ("README", "Makefile") have no extension
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // MatchExtension never looks at the file's content; unknown or default types fall back.
    if (!type.isValid() || type.isDefault()) {
        return fallbackMimeType;
    }
    return type.name();
}

QString refusalText(const QStringList& names) {
    return QStringLiteral("Couldn't attach ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(". Only files can be attached, up to ") + fileByteCount(limit) +
           QStringLiteral(" in total.");
}

} // namespace qp::AttachmentLoader
