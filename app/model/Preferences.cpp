/*
 * Wraps a QSettings store with defaults held in memory, typed reads that accept the text an INI
 * file holds, and the rules of single preferences. Both constructors make the settings file
 * owner-only before QSettings first writes it. Reads fall back to registeredDefaults and never
 * write a default. setValue and remove emit changed, and only setAccountsData syncs to disk at
 * once.
 */
#include "app/model/Preferences.hpp"

#include "storage/CacheFiles.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qp {

namespace {

const QString kAccountsKey = QStringLiteral("accounts.v2");

// The settings hold every account's address, name, user name and servers:
// the folder and the file are the user's alone, also when an earlier version
// made them readable to others. The file is made before QSettings writes it,
// as QSettings keeps the mode of a file that is there.
void keepPrivate(const QString& fileName, bool ownFolder) {
    const std::filesystem::path file = fileName.toStdString();
    const std::filesystem::path folder = file.parent_path();
    if (ownFolder) {
        // The chmod after it narrows the folder to its owner even when it was already there with
        // wider access.
        storage::createPrivateDirectories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    // O_CREAT without O_TRUNC keeps an existing file's contents, and O_NOFOLLOW fails the open on
    // a symbolic link, so no link's target changes mode. The 0600 here applies only to a file made
    // now; fchmod narrows one that was already there.
    const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (made >= 0) {
        ::fchmod(made, 0600);
        ::close(made);
    }
}

} // namespace

Preferences::Preferences(QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(QStringLiteral("Quillpost"),
                                                             QStringLiteral("Quillpost"))) {
    keepPrivate(settings_->fileName(), true);
}

Preferences::Preferences(const QString& iniPath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {
    // The folder is the caller's; the file is ours.
    keepPrivate(settings_->fileName(), false);
}

Preferences::~Preferences() = default;

// Built once, on the first call; value() searches it front to back for a key.
const std::vector<std::pair<QString, QVariant>>& Preferences::registeredDefaults() {
    static const std::vector<std::pair<QString, QVariant>> defaults = {
        {QStringLiteral("refreshMinutes"), 5},
        {QStringLiteral("defaultAccountID"), QString()},
        {QStringLiteral("showPreview"), true},
        {QStringLiteral("gmailShortcuts"), true},
        {QStringLiteral("loadRemoteContent"), false},
        {QStringLiteral("stripTrackingParams"), true},
        {QStringLiteral("warnSuspiciousLinks"), true},
        {QStringLiteral("composeRichText"), false},
        {QStringLiteral("composeFontFamily"), QString()},
        {QStringLiteral("composeFontSize"), 13.0},
        {QStringLiteral("signature"), QString()},
        {QStringLiteral("suggestFromContacts"), true},
        {QStringLiteral("pageSize"), 25},
        {QStringLiteral("showDockBadge"), true},
        {QStringLiteral("accent"), QStringLiteral("quillpost")},
        {QStringLiteral("textSize"), 13.0},
    };
    return defaults;
}

// Reading launchAccentChoice once is what fixes it; the value itself is not needed here.
void Preferences::registerAppDefaults() {
    (void)launchAccentChoice();
}

QVariant Preferences::value(const QString& key) const {
    // Invalid only when the key is not stored, so a stored false or 0 still wins over its default.
    QVariant stored = settings_->value(key);
    if (stored.isValid()) {
        return stored;
    }
    for (const auto& [name, fallback] : registeredDefaults()) {
        if (name == key) {
            return fallback;
        }
    }
    // An unknown key gives an invalid QVariant, which the typed reads turn into 0, false or empty.
    return {};
}

void Preferences::sync() {
    settings_->sync();
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    settings_->remove(key);
    emit changed(key);
}

int Preferences::integer(const QString& key) const {
    bool ok = false;
    const int result = value(key).toInt(&ok);
    // toInt also parses INI text: "50" gives 50, while "abc" fails and gives 0.
    return ok ? result : 0;
}

bool Preferences::boolean(const QString& key) const {
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    // INI files hold text; numbers count as in the platform's defaults.
    const QString text = stored.toString().trimmed().toLower();
    // E.g. " Yes " trims and lowers to "yes" and reads true; "2" reads true, while "0" and "off"
    // read false.
    if (text == QStringLiteral("true") || text == QStringLiteral("yes")) {
        return true;
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0;
}

double Preferences::real(const QString& key) const {
    bool ok = false;
    const double result = value(key).toDouble(&ok);
    return ok ? result : 0;
}

QString Preferences::text(const QString& key) const {
    const QVariant stored = value(key);
    // A value QVariant can't turn into text reads as an empty string.
    return stored.canConvert<QString>() ? stored.toString() : QString();
}

QByteArray Preferences::data(const QString& key) const {
    return value(key).toByteArray();
}

std::optional<UUID> Preferences::storedDefaultAccountID() const {
    return UUID::fromString(text(QStringLiteral("defaultAccountID")).toStdString());
}

int Preferences::listPageSize() const {
    const int stored = integer(QStringLiteral("pageSize"));
    // E.g. a stored 40, or "abc" read as 0, both give 25.
    return (stored == 25 || stored == 50 || stored == 100) ? stored : 25;
}

std::string Preferences::signatureBlock() const {
    const std::string signature =
        text::trimWhitespaceAndNewlines(text(QStringLiteral("signature")).toStdString());
    if (signature.empty()) {
        return {};
    }
    return "\n\n-- \n" + signature;
}

AccentChoice Preferences::currentAccentChoice() const {
    return text(QStringLiteral("accent")) == QStringLiteral("system") ? AccentChoice::system
                                                                      : AccentChoice::quillpost;
}

AccentChoice Preferences::launchAccentChoice() {
    // Cached on the first call, so a changed "accent" takes effect only at the next start.
    if (!launchAccent_) {
        launchAccent_ = currentAccentChoice();
    }
    return *launchAccent_;
}

double Preferences::currentTextSize() const {
    const double stored = real(QStringLiteral("textSize"));
    // The comparison is exact: a stored 13.5 or 17 falls back to 13.
    return std::find(textSizeSteps.begin(), textSizeSteps.end(), stored) != textSizeSteps.end()
               ? stored
               : defaultTextSize;
}

void Preferences::stepTextSize(int delta) {
    // currentTextSize always yields a member of textSizeSteps, so at is never end. E.g. at 24
    // (index 10) with delta 3, index 13 clamps to 11, giving 28; at 10 with delta -1, index -1
    // clamps to 0.
    const auto at = std::find(textSizeSteps.begin(), textSizeSteps.end(), currentTextSize());
    const long position = std::clamp<long>((at - textSizeSteps.begin()) + delta, 0,
                                           static_cast<long>(textSizeSteps.size()) - 1);
    setValue(QStringLiteral("textSize"), textSizeSteps[static_cast<std::size_t>(position)]);
}

double Preferences::composeFontSize() const {
    const double stored = real(QStringLiteral("composeFontSize"));
    // E.g. 7.5 or 60 read as 13, while 8 and 48 are kept.
    return (stored >= 8 && stored <= 48) ? stored : 13.0;
}

QByteArray Preferences::accountsData() const {
    return data(kAccountsKey);
}

void Preferences::setAccountsData(const QByteArray& data) {
    setValue(kAccountsKey, data);
    // On disk before the caller goes on: a credential stored for an account
    // must not outlive a list that never reached the file.
    settings_->sync();
}

} // namespace qp
