#pragma once

#include "app/compose/ContactSuggestion.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

namespace qp {

// The address book's names and addresses, read once per run from the vCard
// files desktop address books keep, for the recipient fields' suggestions.
// Lives on the GUI thread; the files are read on the core pool.
class ContactsService : public QObject {
    Q_OBJECT
public:
    enum class Status { unknown, denied, loading, ready };

    // `folder`: the folder whose .vcf files (at any depth) are read.
    explicit ContactsService(QString folder, QObject* parent = nullptr);

    // The one instance of the application, on the default folder.
    static ContactsService& shared();
    // "$XDG_DATA_HOME/contacts", else "~/.local/share/contacts".
    static QString defaultFolder();

    Status status() const { return status_; }
    const std::vector<ContactSuggestion>& entries() const { return entries_; }
    const QString& folder() const { return folder_; }

    // Reads the folder once: `denied` when it is missing or unreadable, else
    // `loading` and then `ready` with the entries. Later calls do nothing.
    QCoro::Task<> load();

    // Up to `limit` entries, in name order, whose address, name or a word of
    // the name (words split at spaces) starts with the query, without regard
    // to case or surrounding spaces and tabs; addresses in `excluding`
    // (lower case) are skipped. None before `ready`.
    std::vector<ContactSuggestion> suggestions(const QString& query, const QSet<QString>& excluding,
                                               int limit) const;

    // The reading itself, on any thread: every .vcf under `folder` in path
    // order, one entry per address (the first card naming an address wins,
    // whatever its case), addresses without "@" skipped, names and addresses
    // in NFC, sorted by name without regard to case, ties kept in order.
    // A file that cannot be opened or is larger than maxFileBytes loses only
    // its own cards.
    static std::vector<ContactSuggestion> fetchContacts(const QString& folder);

    // The largest contact file read: far beyond any address book's text, and
    // what keeps one file's reading within a small multiple of this size.
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;
    // The bytes of one contact file. Throws std::runtime_error, whose text
    // names the file and the reason, when it cannot be opened or holds more
    // than maxFileBytes (then no more than that is ever read).
    static QByteArray readContactFile(const QString& path);

    // Sets the entries directly (benchmarks, tests) and becomes `ready`.
    void setEntriesForTesting(std::vector<ContactSuggestion> entries);

signals:
    void statusChanged();
    void entriesChanged();

private:
    struct Keys {
        QString email; // lower case
        QString name;  // lower case
        QStringList words;
        QString initials; // first characters of the three above: a quick no
    };
    void setStatus(Status status);
    void setEntries(std::vector<ContactSuggestion> entries);

    QString folder_;
    Status status_ = Status::unknown;
    std::vector<ContactSuggestion> entries_;
    std::vector<Keys> keys_; // beside entries_, worked out once
};

} // namespace qp
