/*
 * Keeps the address book entries read from the vCard files under one folder and answers typed
 * prefixes with matching contacts. load() runs once from the unknown status: an unusable folder
 * sets the status to denied, and otherwise the files are read on the pool and the status becomes
 * ready. setEntries keeps keys_ index-parallel to entries_ and fills it with lower-case email,
 * name, words and initials. suggestions relies on that parallel order and answers only while
 * ready.
 */
#include "app/compose/ContactsService.hpp"

#include "app/compose/VCardReader.hpp"
#include "app/model/CorePool.hpp"
#include "app/shell/ShellText.hpp"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qp {

namespace {

// A plain code-unit prefix test (both sides are NFC and lower case): the
// query walks every entry, so it avoids QString's general comparison.
bool startsWith(const QString& text, const QString& prefix) {
    // Both strings' front() is read, so the prefix must be non-empty; suggestions returns early on
    // an empty query. An empty text fails the size test first.
    return text.size() >= prefix.size() && text.front() == prefix.front() &&
           std::memcmp(text.constData(), prefix.constData(),
                       static_cast<std::size_t>(prefix.size()) * sizeof(QChar)) == 0;
}

} // namespace

ContactsService::ContactsService(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

ContactsService& ContactsService::shared() {
    // Created on first use and parented to the application object, so it is deleted with the
    // application.
    static auto* instance = new ContactsService(defaultFolder(), QCoreApplication::instance());
    return *instance;
}

QString ContactsService::defaultFolder() {
    // XDG_DATA_HOME counts only when it is set and absolute; for example, /data gives
    // /data/contacts.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(dataHome))) {
        return QString::fromLocal8Bit(dataHome) + QStringLiteral("/contacts");
    }
    return QDir::homePath() + QStringLiteral("/.local/share/contacts");
}

void ContactsService::setStatus(Status status) {
    if (status_ != status) {
        status_ = status;
        emit statusChanged();
    }
}

void ContactsService::setEntries(std::vector<ContactSuggestion> entries) {
    // An unchanged list emits no signal.
    if (entries == entries_) {
        return;
    }
    std::vector<Keys> keys;
    keys.reserve(entries.size());
    for (const ContactSuggestion& entry : entries) {
        Keys key{entry.email.toLower(), entry.name.toLower(), {}, {}};
        key.words = key.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString* text : {&key.email, &key.name}) {
            if (!text->isEmpty()) {
                key.initials += text->front();
            }
        }
        for (const QString& word : key.words) {
            key.initials += word.front();
        }
        keys.push_back(std::move(key));
    }
    entries_ = std::move(entries);
    keys_ = std::move(keys);
    emit entriesChanged();
}

void ContactsService::setEntriesForTesting(std::vector<ContactSuggestion> entries) {
    setEntries(std::move(entries));
    setStatus(Status::ready);
}

QCoro::Task<> ContactsService::load() {
    // Any status other than unknown returns, so a denied folder is never retried and a load in
    // progress is not started twice.
    if (status_ != Status::unknown) {
        co_return;
    }
    const QFileInfo info(folder_);
    // A folder needs both read and execute permission to be listed.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        setStatus(Status::denied);
        co_return;
    }
    setStatus(Status::loading);
    // The service can be deleted while the pool works; in that case the result is dropped.
    QPointer<ContactsService> self(this);
    // The folder is copied into the call, so the pool thread never reads this object.
    std::function<std::vector<ContactSuggestion>()> call = [folder = folder_] {
        return fetchContacts(folder);
    };
    auto pending = onPool(std::move(call));
    std::vector<ContactSuggestion> entries = co_await pending;
    if (!self) {
        co_return;
    }
    setEntries(std::move(entries));
    setStatus(Status::ready);
}

QByteArray ContactsService::readContactFile(const QString& path) {
    const std::string name = QFileInfo(path).fileName().toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("The contact file \u201C" + name +
                                 "\u201D couldn\u2019t be read.");
    }
    // Read no further than one byte past the cap: a file that grows or
    // misstates its size is still bounded.
    QByteArray bytes = file.read(maxFileBytes + 1);
    // Reading one byte past the cap is what makes an over-size file detectable here.
    if (bytes.size() > maxFileBytes) {
        throw std::runtime_error("The contact file \u201C" + name +
                                 "\u201D wasn\u2019t read: it is larger than " +
                                 std::to_string(maxFileBytes / (1024 * 1024)) + " MB.");
    }
    return bytes;
}

std::vector<ContactSuggestion> ContactsService::fetchContacts(const QString& folder) {
    QStringList paths;
    QDirIterator files(folder, {QStringLiteral("*.vcf")}, QDir::Files | QDir::Readable,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        paths << files.next();
    }
    // Paths are sorted, so when an address appears in several files, the first file in path order
    // supplies the kept entry and its name.
    std::sort(paths.begin(), paths.end());

    std::vector<ContactSuggestion> result;
    QSet<QString> seen;
    for (const QString& path : paths) {
        QByteArray bytes;
        try {
            bytes = readContactFile(path);
        } catch (const std::runtime_error&) {
            continue; // nothing is reported: the other files' cards still count
        }
        for (const VCardContact& contact :
             readVCards(std::string_view(bytes.constData(), bytes.size()))) {
            const QString name = contact.displayName().normalized(QString::NormalizationForm_C);
            for (const QString& written : contact.emails) {
                const QString email =
                    trimmedSpacesAndTabs(written).normalized(QString::NormalizationForm_C);
                if (!email.contains(QLatin1Char('@'))) {
                    continue;
                }
                const QString key = email.toLower();
                if (seen.contains(key)) {
                    continue;
                }
                seen.insert(key);
                result.push_back({name, email});
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable sort by name, ignoring case, so entries with equal names keep their file order.
    std::stable_sort(result.begin(), result.end(),
                     [&](const ContactSuggestion& a, const ContactSuggestion& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return result;
}

// Trims the query, applies NFC and lower-cases it. It then walks entries in their stored name
// order and stops at `limit` matches. `excluding` is compared against the lower-case address, so
// callers pass addresses in that form; for example, "le" finds "Ann Lee" through the word "lee".
std::vector<ContactSuggestion> ContactsService::suggestions(const QString& query,
                                                            const QSet<QString>& excluding,
                                                            int limit) const {
    std::vector<ContactSuggestion> result;
    const QString q =
        trimmedSpacesAndTabs(query).normalized(QString::NormalizationForm_C).toLower();
    // An empty query, any status other than ready, or a limit of zero or less yields no
    // suggestions.
    if (q.isEmpty() || status_ != Status::ready || limit <= 0) {
        return result;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Keys& key = keys_[i];
        if (!key.initials.contains(q.front())) {
            continue;
        }
        const bool matches = startsWith(key.email, q) || startsWith(key.name, q) ||
                             std::any_of(key.words.cbegin(), key.words.cend(),
                                         [&](const QString& word) { return startsWith(word, q); });
        if (matches && !excluding.contains(key.email)) {
            result.push_back(entries_[i]);
            if (static_cast<int>(result.size()) >= limit) {
                break;
            }
        }
    }
    return result;
}

} // namespace qp
