#pragma once

#include "app/model/AccentChoice.hpp"
#include "util/UUID.hpp"

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qp {

// The application's preferences over QSettings("Quillpost", "Quillpost") (or
// an INI file the tests choose). The sixteen registered defaults are held in
// memory and never written: a key the user never set reads as its default.
// Every write emits changed(key). GUI thread only.
class Preferences : public QObject {
    Q_OBJECT
public:
    explicit Preferences(QObject* parent = nullptr);
    // An INI file at `iniPath` instead of the user's settings.
    explicit Preferences(const QString& iniPath, QObject* parent = nullptr);
    ~Preferences() override;
    // Writes what changed to the file now (for an exit that runs no
    // destructors).
    void sync();

    // The sixteen keys with their defaults, in registration order.
    static const std::vector<std::pair<QString, QVariant>>& registeredDefaults();

    // The twelve text sizes the size commands step through.
    static constexpr std::array<double, 12> textSizeSteps = {10, 11, 12, 13, 14, 15,
                                                             16, 18, 20, 22, 24, 28};
    static constexpr double defaultTextSize = 13;

    // Fixes launchAccentChoice. The defaults themselves are always in effect.
    void registerAppDefaults();

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Typed reads; a stored value of another type reads as 0, false or empty.
    int integer(const QString& key) const;
    bool boolean(const QString& key) const;
    double real(const QString& key) const;
    QString text(const QString& key) const;
    QByteArray data(const QString& key) const;

    // Rules attached to single preferences.
    // "defaultAccountID" as a UUID; none when it is not one.
    std::optional<UUID> storedDefaultAccountID() const;
    // "pageSize" when it is 25, 50 or 100, else 25.
    int listPageSize() const;
    // Two line breaks, "-- ", a line break and the trimmed signature; empty
    // when the signature is blank.
    std::string signatureBlock() const;
    // `system` for "system", `quillpost` for anything else.
    AccentChoice currentAccentChoice() const;
    // The choice stored when the application started; never changes after its
    // first read.
    AccentChoice launchAccentChoice();
    // "textSize" when it is one of textSizeSteps exactly, else 13.
    double currentTextSize() const;
    // Moves "textSize" delta steps along textSizeSteps, stopping at either end.
    void stepTextSize(int delta);
    // "composeFontSize", or 13 outside 8 to 48.
    double composeFontSize() const;

    // The account list's stored bytes ("accounts.v2").
    QByteArray accountsData() const;
    void setAccountsData(const QByteArray& data);

signals:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> settings_;
    std::optional<AccentChoice> launchAccent_;
};

} // namespace qp
