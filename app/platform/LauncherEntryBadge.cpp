/*
 * Publishes the unread badge as a D-Bus Update signal naming the application's desktop entry, with
 * a numeric count and a visibility flag.
 */
#include "app/platform/LauncherEntryBadge.hpp"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QVariantMap>

namespace qp {

namespace {

// Keeps the count a plain number whatever the badge text says.
qint64 countOf(const std::string& text) {
    // Only leading digits count: "12 new" gives 12, and "abc" gives 0.
    qint64 count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        count = count * 10 + (c - '0');
    }
    return count;
}

} // namespace

LauncherEntryBadge::LauncherEntryBadge(QDBusConnection bus, QString appID)
    : bus_(std::move(bus)), appID_(appID.isEmpty() ? QStringLiteral("quillpost") : appID) {}

QString LauncherEntryBadge::appURI() const {
    return QStringLiteral("application://") + appID_ + QStringLiteral(".desktop");
}

QString LauncherEntryBadge::objectPath() const {
    // Any valid path will do; one per application keeps senders apart.
    const QByteArray digest =
        QCryptographicHash::hash(appURI().toUtf8(), QCryptographicHash::Md5).toHex();
    // The path ends in the hex MD5 digest of the application URI, so the same id always gets the
    // same path.
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(digest);
}

void LauncherEntryBadge::setBadge(const std::optional<std::string>& text) {
    QVariantMap properties;
    // No text hides the badge and sends a count of 0; a text such as "3" shows 3.
    properties.insert(QStringLiteral("count"), text ? countOf(*text) : qint64(0));
    properties.insert(QStringLiteral("count-visible"), text.has_value());
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath(), QString::fromLatin1(interfaceName), QStringLiteral("Update"));
    signal << appURI() << properties;
    bus_.send(signal);
}

} // namespace qp
