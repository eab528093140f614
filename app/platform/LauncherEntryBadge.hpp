#pragma once

#include "app/model/BadgeSink.hpp"

#include <QDBusConnection>
#include <QString>

namespace qp {

// The launcher badge as docks and task bars read it: the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus, for
// "application://<app id>.desktop", with "count" and "count-visible".
// "9999+" goes out as 9999; no badge is count-visible false.
class LauncherEntryBadge final : public BadgeSink {
public:
    LauncherEntryBadge(QDBusConnection bus, QString appID);

    void setBadge(const std::optional<std::string>& text) override;

    static constexpr const char* interfaceName = "com.canonical.Unity.LauncherEntry";
    // The object path the signal is sent from.
    QString objectPath() const;
    // "application://<app id>.desktop".
    QString appURI() const;

private:
    QDBusConnection bus_;
    QString appID_;
};

} // namespace qp
