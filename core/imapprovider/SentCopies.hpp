#pragma once

#include "storage/MailCache.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Sent copies not yet filed: the message went out, but the account's IMAP
// server could not be reached, or refused the copy. Each copy is kept sealed
// in the account's cache (held items, which clearing the downloaded mail
// leaves alone) until the server takes it, so neither a lost connection nor
// a restart drops it. A copy the cache cannot take (no cache: its key is out
// of reach; a full disk) is kept in memory, and sealed as soon as a cache
// takes it.
//
// The sealed copies are the truth, their index only a help: a copy whose
// file opens under the account's key is filed whether the index names it or
// not, and an index that does not read is written again from the copies.
//
// A copy that could not be filed because the server was out of reach is due
// again at the next turn on the connection; one the server refused is tried
// again by the next provider (the next start), so a lasting refusal costs one
// APPEND per run. The user hears of a refusal once: again only when the
// server says something else.
//
// Every SentCopies of one account shares one Shared: the app makes a new
// provider for an account (new settings, a new password, an unlocked
// keyring, cleared downloads) while the old one may still finish calls, and
// the two must neither lose each other's copies nor file one copy twice; the
// app keeps the Shared so that copies held in memory outlive every provider.
// Owners given none share one per cache folder while some owner lives. A
// provider files a copy only while it holds its claim.
//
// Thread-safe; nothing here touches the network. takeNotices and
// inMemoryOnly never wait for the disk, nor for a call that writes it: the
// GUI thread calls them.
class SentCopies {
public:
    struct Copy {
        std::string id;
        std::string subject;
        // The copy's Message-ID, so that one whose APPEND may have reached
        // the server is looked for before it is sent again.
        std::string messageID;
        // An APPEND of it was started: the server may hold it already.
        bool attempted = false;
        // The server's text when it refused the copy.
        std::optional<std::string> refusal;
        // The user heard that it waits; with a refusal, of that refusal.
        bool told = false;
    };

    // What every owner of one account's copies shares: the copies, those
    // kept in memory, the claims and the notices.
    struct Shared;
    static std::shared_ptr<Shared> share();

    // The cache may be null (the copies are then kept in memory until an
    // owner with a cache comes); the copies are kept in the cache of the
    // newest owner that has one.
    explicit SentCopies(std::shared_ptr<MailCache> cache, std::shared_ptr<Shared> shared = nullptr);
    ~SentCopies();
    SentCopies(const SentCopies&) = delete;
    SentCopies& operator=(const SentCopies&) = delete;

    // The right to file one copy, held until it goes out of scope (before the
    // SentCopies that gave it). Empty when the copy is gone (filed elsewhere)
    // or another owner is filing it.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        ~Claim();
        explicit operator bool() const { return owner_ != nullptr; }
        // The copy as it stands now (another owner may have tried it).
        const Copy& copy() const { return copy_; }

    private:
        friend class SentCopies;
        Claim(SentCopies* owner, Copy copy) : owner_(owner), copy_(std::move(copy)) {}
        SentCopies* owner_ = nullptr;
        Copy copy_;
    };
    Claim claim(const std::string& id);

    // Keeps a copy (sealed before this returns) and gives its id.
    std::string add(const std::string& subject, std::string bytes);
    // Copies to try now: those not refused, and refused ones this object has
    // not tried yet; none that another owner is filing.
    std::vector<Copy> due();
    bool empty();
    // Copies not filed yet; reads the index the first time.
    int count();
    // Copies a quit would lose: kept in memory only (their file could not
    // be written), or not named by the index on the disk (it could not be
    // read or written).
    int inMemoryOnly() const;
    // The same for whoever keeps the Shared.
    static int inMemoryOnly(const Shared& shared);
    // Copies kept in memory are sealed when the cache takes them now (it
    // came with this owner, or the disk has room again), and held files
    // that did not read at the last look are looked at again. Called at
    // every turn on the connection, whether the server answers or not.
    void keepOnDisk() noexcept;

    // A copy's bytes, or why there are none: a missing or unreadable file
    // may read at the next turn (a descriptor free again, a read that
    // works); only a foreign one (a seal that fails authentication under
    // the account's key) never will.
    using ReadResult = MailCache::HeldRead::Result;
    struct Read {
        ReadResult result = ReadResult::missing;
        std::string bytes;
    };
    Read bytes(const std::string& id);

    // Before its APPEND is written.
    void attempting(const std::string& id);
    // On the server (or nowhere to file it): the copy goes.
    void filed(const std::string& id);
    void refused(const std::string& id, const std::string& serverText);
    // Its file can never be opened: the copy goes, and the user is told.
    void lost(const std::string& id);
    // The server could not be reached for the due copies.
    void unreachable();
    // The server has not answered for the due copies in the time a sender
    // waits (it hangs, or takes a large copy slowly): they wait as well.
    void overdue();
    // The connection was lost while the copy's APPEND was under way. After
    // appendLossLimit such losses in one run the copy waits for the next
    // run, as a refused one does: a server that drops the connection on
    // this one message must not fail every later turn of the account.
    void appendLost(const std::string& id);
    static constexpr int appendLossLimit = 3;

    // What the user must hear, each once: copies that wait for the server
    // after an attempt of this run failed (or did not end in time), copies
    // refused in this run, and copies lost. Each is handed over when it
    // arises; this only takes them.
    std::vector<std::string> takeNotices(const std::string& address);

    // The files of held copies in an account's cache folder, counted
    // without its key and without the index (which may not read): what a
    // new key for the folder would lose.
    static int heldCopyFiles(const std::filesystem::path& directory);

    // The Message-ID header's value in a composed message's header block.
    static std::string messageIDOf(std::string_view message);

private:
    struct Notice {
        enum class Kind { waiting, unanswered, refused, lost };
        Kind kind;
        std::string id;
        std::string subject;
        std::string refusal;
    };
    static std::shared_ptr<Shared> folderFor(const std::shared_ptr<MailCache>& cache);

    // Takes this owner's cache when it is the newest; gives the cache the
    // copies are kept in.
    MailCache* adopt();
    // adopt, and reads what the cache holds the first time.
    void load();
    // Files the index does not name, read as copies.
    void recover(MailCache& cache, const std::vector<std::string>& files,
                 const std::set<std::string>& named);
    void sealKept();
    void saveIndex();
    void notify(Notice notice);
    // Tells once of each due copy that it waits.
    void noteWaiting(Notice::Kind kind);
    void dropFromMemory(const std::string& id);
    void countUnsaved();
    void release(const std::string& id);
    // Not refused in this run, and no other owner is filing it.
    bool dueHere(const Copy& copy) const;

    const std::shared_ptr<MailCache> cache_;
    const std::shared_ptr<Shared> shared_;
    // Later owners have higher numbers.
    const std::uint64_t generation_;
    std::vector<Copy>& copies_;
    std::map<std::string, std::string>& inMemory_;
    // Claims of this owner, given up when it goes.
    std::set<std::string> mine_;
    // This run: copies tried and refused.
    std::set<std::string> triedRefused_;
    std::map<std::string, int> appendLosses_;
};

} // namespace qp
