#include "imapprovider/SentCopies.hpp"

#include "mime/MIMEParser.hpp"
#include "util/Json.hpp"
#include "util/UUID.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <new>
#include <utility>

namespace qp {

namespace {

// Held items: the index of waiting copies, and each copy's bytes.
constexpr std::string_view indexName = "imap-sent-copies";
constexpr std::string_view copyPrefix = "imap-sent-copy:";

std::string copyName(const std::string& id) {
    return std::string(copyPrefix) + id;
}

// What a refusal says, to tell whether the server says the same again: its
// response code ("[OVERQUOTA]", RFC 5530) when it starts with one that names
// a cause (ALERT names none), else its text without digits. Servers put
// counts and timings into their texts ("(0.001 + 0.000 secs)", "(0.004 +
// 0.000 + 0.003 secs)"), which differ from one answer to the next.
std::string refusalReason(std::string_view text) {
    if (text.starts_with('[')) {
        if (const auto end = text.find(']'); end != std::string_view::npos) {
            std::string code = text::asciiLowercased(text.substr(0, end + 1));
            if (code != "[alert]") {
                return code;
            }
        }
    }
    std::string kept;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            kept += c;
        }
    }
    return kept;
}

// “Subject”, or nothing for a message without one.
std::string quotedSubject(const std::string& subject) {
    return subject.empty() ? std::string() : " \u201C" + subject + "\u201D";
}

} // namespace

// Its lock also guards each owner's own state.
struct SentCopies::Shared {
    std::mutex lock;
    std::atomic<std::uint64_t> owners{0};
    // Where the copies are kept: the cache of the newest owner that has one.
    std::shared_ptr<MailCache> cache;
    std::uint64_t cacheOwner = 0;
    // What `cache` holds has been read.
    bool loaded = false;
    // Held files that did not read at the last look.
    bool lookAgain = false;
    std::vector<Copy> copies;
    // The bytes, when the cache could not hold them.
    std::map<std::string, std::string> inMemory;
    // Copies some owner is filing right now.
    std::set<std::string> claimed;
    // Copies the index on the disk names, as last read or written.
    std::set<std::string> indexed;
    // Copies not in `indexed`, read without the lock.
    std::atomic<int> unsaved{0};
    // Notices not taken yet, whichever owner they arose in (the app may
    // have replaced it meanwhile), under their own lock, which is never
    // held across a call that writes.
    std::mutex noticeLock;
    std::vector<Notice> notices;
};

std::shared_ptr<SentCopies::Shared> SentCopies::share() {
    return std::make_shared<Shared>();
}

SentCopies::SentCopies(std::shared_ptr<MailCache> cache, std::shared_ptr<Shared> shared)
    : cache_(std::move(cache)), shared_(shared ? std::move(shared) : folderFor(cache_)),
      generation_(++shared_->owners), copies_(shared_->copies), inMemory_(shared_->inMemory) {}

SentCopies::~SentCopies() {
    // Only this owner changes mine_, and nothing else of it runs now; the
    // lock may be held by a copy being written, and the GUI thread may drop
    // the last provider.
    if (mine_.empty()) {
        return;
    }
    const std::lock_guard hold(shared_->lock);
    for (const std::string& id : mine_) {
        shared_->claimed.erase(id);
    }
}

std::shared_ptr<SentCopies::Shared> SentCopies::folderFor(const std::shared_ptr<MailCache>& cache) {
    if (!cache) {
        return share();
    }
    // One per folder for as long as some owner lives; the next one reads the
    // index again.
    static std::mutex registryLock;
    static std::map<std::filesystem::path, std::weak_ptr<Shared>> registry;
    std::error_code failed;
    auto key = std::filesystem::absolute(cache->directory(), failed).lexically_normal();
    if (failed) {
        key = cache->directory();
    }
    const std::lock_guard hold(registryLock);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = registry[key];
    auto shared = slot.lock();
    if (!shared) {
        shared = share();
        slot = shared;
    }
    return shared;
}

SentCopies::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), copy_(std::move(other.copy_)) {}

SentCopies::Claim::~Claim() {
    if (owner_) {
        owner_->release(copy_.id);
    }
}

SentCopies::Claim SentCopies::claim(const std::string& id) {
    const std::lock_guard hold(shared_->lock);
    load();
    const auto found = std::find_if(copies_.begin(), copies_.end(),
                                    [&](const Copy& copy) { return copy.id == id; });
    if (found == copies_.end() || !shared_->claimed.insert(id).second) {
        return {};
    }
    mine_.insert(id);
    return Claim(this, *found);
}

void SentCopies::release(const std::string& id) {
    const std::lock_guard hold(shared_->lock);
    if (mine_.erase(id) > 0) {
        shared_->claimed.erase(id);
    }
}

int SentCopies::heldCopyFiles(const std::filesystem::path& directory) {
    const std::string index = MailCache::heldFileName(indexName);
    const auto files = MailCache::heldFiles(directory);
    return static_cast<int>(std::count_if(files.begin(), files.end(),
                                          [&](const std::string& file) { return file != index; }));
}

std::string SentCopies::messageIDOf(std::string_view message) {
    const auto split = MIMEParser::splitHeaders(message);
    const std::string* value = split.headers.find("Message-ID");
    return value ? *value : std::string();
}

MailCache* SentCopies::adopt() {
    if (cache_ && generation_ > shared_->cacheOwner) {
        shared_->cacheOwner = generation_;
        if (shared_->cache != cache_) {
            // Copies kept in memory meanwhile join what this cache holds.
            shared_->cache = cache_;
            shared_->loaded = false;
        }
    }
    return shared_->cache.get();
}

void SentCopies::load() {
    adopt();
    if (shared_->loaded || !shared_->cache) {
        return;
    }
    MailCache& cache = *shared_->cache;
    const auto files = cache.heldFiles();
    if (!files) {
        // A passing failure (no descriptor free): read again at the next
        // call. Until then the index is not written, so the copies it names
        // are not dropped from it.
        return;
    }
    const auto read = cache.readHeld(indexName);
    std::vector<Copy> listed;
    bool damaged = read.result != ReadResult::present && read.result != ReadResult::missing;
    if (read.result == ReadResult::present) {
        try {
            const auto& data = read.bytes;
            const Json index = json::parse(
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            for (const Json& entry : index) {
                Copy copy;
                copy.id = entry.at("id").get<std::string>();
                copy.subject = entry.value("subject", std::string());
                copy.messageID = entry.value("messageID", std::string());
                copy.attempted = entry.value("attempted", false);
                if (entry.contains("refusal")) {
                    copy.refusal = entry.at("refusal").get<std::string>();
                }
                copy.told = entry.value("told", false);
                listed.push_back(std::move(copy));
            }
        } catch (const std::exception&) {
            // Written again from the copies on the disk.
            listed.clear();
            damaged = true;
        }
    }
    // The index's copies first, as this owner knows them when it knows them
    // (a cache that came later); then those added before it was read.
    std::vector<Copy> merged;
    std::set<std::string> indexed;
    for (Copy& copy : listed) {
        indexed.insert(copy.id);
        const auto known = std::find_if(copies_.begin(), copies_.end(),
                                        [&](const Copy& other) { return other.id == copy.id; });
        merged.push_back(known != copies_.end() ? *known : std::move(copy));
    }
    for (Copy& copy : copies_) {
        if (!indexed.contains(copy.id)) {
            merged.push_back(std::move(copy));
        }
    }
    copies_ = std::move(merged);
    std::set<std::string> named;
    for (const Copy& copy : copies_) {
        named.insert(MailCache::heldFileName(copyName(copy.id)));
    }
    const auto before = copies_.size();
    recover(cache, *files, named);
    shared_->indexed = std::move(indexed);
    shared_->loaded = true;
    const bool unnamed = std::any_of(copies_.begin(), copies_.end(), [&](const Copy& copy) {
        return !shared_->indexed.contains(copy.id) && !inMemory_.contains(copy.id);
    });
    if (damaged || unnamed || copies_.size() != before) {
        saveIndex();
    } else {
        countUnsaved();
    }
}

void SentCopies::recover(MailCache& cache, const std::vector<std::string>& files,
                         const std::set<std::string>& named) {
    const std::string indexFile = MailCache::heldFileName(indexName);
    shared_->lookAgain = false;
    for (const std::string& file : files) {
        if (file == indexFile || named.contains(file)) {
            continue;
        }
        const auto read = cache.readHeldFile(file);
        if (read.result == ReadResult::unreadable) {
            shared_->lookAgain = true;
            continue;
        }
        // Gone meanwhile, or sealed under another key: nothing to file.
        if (read.result != ReadResult::present) {
            continue;
        }
        const std::string_view message(reinterpret_cast<const char*>(read.bytes.data()),
                                       read.bytes.size());
        Copy copy;
        copy.messageID = messageIDOf(message);
        if (copy.messageID.empty()) {
            // Every copy is composed with one; without it, whether the
            // server holds it already could not be asked.
            continue;
        }
        copy.subject = MIMEParser::splitHeaders(message).headers.decoded("Subject").value_or("");
        // Whether an APPEND of it reached the server is not known: the
        // server is asked before it is sent again.
        copy.attempted = true;
        copy.id = UUID::random().text();
        // Under a name the index can give, so that any version reads it.
        if (!cache.renameHeld(file, copyName(copy.id))) {
            shared_->lookAgain = true;
            continue;
        }
        copies_.push_back(std::move(copy));
    }
}

void SentCopies::sealKept() {
    MailCache* cache = shared_->cache.get();
    if (!cache || !shared_->loaded || inMemory_.empty()) {
        return;
    }
    bool sealed = false;
    for (auto kept = inMemory_.begin(); kept != inMemory_.end();) {
        const std::string& bytes = kept->second;
        if (!cache->hasRoomFor(bytes.size()) ||
            !cache->storeHeld(
                copyName(kept->first),
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
            ++kept;
            continue;
        }
        kept = inMemory_.erase(kept);
        sealed = true;
    }
    if (sealed) {
        saveIndex();
    }
}

void SentCopies::keepOnDisk() noexcept {
    try {
        const std::lock_guard hold(shared_->lock);
        load();
        if (shared_->loaded && shared_->lookAgain && shared_->cache) {
            if (const auto files = shared_->cache->heldFiles()) {
                std::set<std::string> named;
                for (const Copy& copy : copies_) {
                    named.insert(MailCache::heldFileName(copyName(copy.id)));
                }
                const auto before = copies_.size();
                recover(*shared_->cache, *files, named);
                if (copies_.size() != before) {
                    saveIndex();
                }
            }
        }
        sealKept();
    } catch (...) {
        // No room to do it now (memory): the next turn tries again.
    }
}

int SentCopies::inMemoryOnly() const {
    return inMemoryOnly(*shared_);
}

int SentCopies::inMemoryOnly(const Shared& shared) {
    return shared.unsaved.load();
}

void SentCopies::countUnsaved() {
    shared_->unsaved =
        static_cast<int>(std::count_if(copies_.begin(), copies_.end(), [&](const Copy& copy) {
            return !shared_->indexed.contains(copy.id);
        }));
}

void SentCopies::saveIndex() {
    MailCache* cache = shared_->cache.get();
    if (!cache || !shared_->loaded) {
        countUnsaved();
        return;
    }
    Json index = Json::array();
    std::set<std::string> named;
    for (const Copy& copy : copies_) {
        // A copy held in memory only ends with this run: after a restart
        // the index would name a file that never was.
        if (inMemory_.contains(copy.id)) {
            continue;
        }
        Json entry = {{"id", copy.id},
                      {"subject", copy.subject},
                      {"messageID", copy.messageID},
                      {"attempted", copy.attempted},
                      {"told", copy.told}};
        if (copy.refusal) {
            entry["refusal"] = *copy.refusal;
        }
        index.push_back(std::move(entry));
        named.insert(copy.id);
    }
    const std::string text = index.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (cache->storeHeld(indexName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()))) {
        shared_->indexed = std::move(named);
    }
    // After a failed write the index on the disk is the one before.
    countUnsaved();
}

std::string SentCopies::add(const std::string& subject, std::string bytes) {
    const std::lock_guard hold(shared_->lock);
    load();
    Copy copy;
    copy.id = UUID::random().text();
    copy.subject = subject;
    copy.messageID = messageIDOf(bytes);
    // The bytes before the index, so the index never names a missing file.
    // A copy the cache could not write (a full disk) is kept in memory: it
    // is still filed in this run, and sealed when the cache takes it.
    MailCache* cache = shared_->cache.get();
    if (!cache || !cache->storeHeld(copyName(copy.id),
                                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()))) {
        inMemory_.emplace(copy.id, std::move(bytes));
    }
    copies_.push_back(copy);
    saveIndex();
    return copy.id;
}

bool SentCopies::dueHere(const Copy& copy) const {
    // Another owner filing it answers for it.
    if (shared_->claimed.contains(copy.id) && !mine_.contains(copy.id)) {
        return false;
    }
    return !copy.refusal || !triedRefused_.contains(copy.id);
}

std::vector<SentCopies::Copy> SentCopies::due() {
    const std::lock_guard hold(shared_->lock);
    load();
    std::vector<Copy> result;
    for (const Copy& copy : copies_) {
        if (dueHere(copy)) {
            result.push_back(copy);
        }
    }
    return result;
}

bool SentCopies::empty() {
    return count() == 0;
}

int SentCopies::count() {
    const std::lock_guard hold(shared_->lock);
    load();
    return static_cast<int>(copies_.size());
}

SentCopies::Read SentCopies::bytes(const std::string& id) {
    const std::lock_guard hold(shared_->lock);
    Read read;
    if (auto kept = inMemory_.find(id); kept != inMemory_.end()) {
        read.result = ReadResult::present;
        read.bytes = kept->second;
        return read;
    }
    MailCache* cache = adopt();
    if (!cache) {
        return read;
    }
    auto held = cache->readHeld(copyName(id));
    read.result = held.result;
    if (held.result == ReadResult::present) {
        try {
            read.bytes.assign(held.bytes.begin(), held.bytes.end());
        } catch (const std::bad_alloc&) {
            // No room for a second copy of a large message now.
            read.result = ReadResult::unreadable;
        }
    }
    return read;
}

void SentCopies::attempting(const std::string& id) {
    const std::lock_guard hold(shared_->lock);
    for (Copy& copy : copies_) {
        if (copy.id == id && !copy.attempted) {
            copy.attempted = true;
            saveIndex();
        }
    }
}

void SentCopies::filed(const std::string& id) {
    const std::lock_guard hold(shared_->lock);
    const auto before = copies_.size();
    std::erase_if(copies_, [&](const Copy& copy) { return copy.id == id; });
    if (copies_.size() == before) {
        return;
    }
    // The index first: a file the index does not name is taken for a copy
    // again, but looked for on the server before it is filed.
    saveIndex();
    dropFromMemory(id);
    if (MailCache* cache = adopt()) {
        cache->removeHeld(copyName(id));
    }
    // Filed before the user heard that it waits: there is nothing to tell.
    const std::lock_guard holdNotices(shared_->noticeLock);
    std::erase_if(shared_->notices, [&](const Notice& notice) {
        return notice.id == id &&
               (notice.kind == Notice::Kind::waiting || notice.kind == Notice::Kind::unanswered);
    });
}

void SentCopies::lost(const std::string& id) {
    std::optional<std::string> subject;
    {
        const std::lock_guard hold(shared_->lock);
        for (const Copy& copy : copies_) {
            if (copy.id == id) {
                subject = copy.subject;
            }
        }
    }
    if (!subject) {
        return;
    }
    filed(id);
    const std::lock_guard holdNotices(shared_->noticeLock);
    std::erase_if(shared_->notices, [&](const Notice& notice) { return notice.id == id; });
    shared_->notices.push_back({Notice::Kind::lost, id, *subject, {}});
}

void SentCopies::dropFromMemory(const std::string& id) {
    inMemory_.erase(id);
}

void SentCopies::notify(Notice notice) {
    const std::lock_guard holdNotices(shared_->noticeLock);
    shared_->notices.push_back(std::move(notice));
}

void SentCopies::refused(const std::string& id, const std::string& serverText) {
    const std::lock_guard hold(shared_->lock);
    for (Copy& copy : copies_) {
        if (copy.id == id) {
            // A refusal the user heard of, in this run or an earlier one, is
            // no news while the server says the same.
            const bool heard = copy.told && copy.refusal &&
                               refusalReason(*copy.refusal) == refusalReason(serverText);
            copy.refusal = serverText;
            copy.told = true;
            triedRefused_.insert(id);
            saveIndex();
            const std::lock_guard holdNotices(shared_->noticeLock);
            // The refusal says more than that it waits.
            std::erase_if(shared_->notices, [&](const Notice& notice) { return notice.id == id; });
            if (!heard) {
                shared_->notices.push_back({Notice::Kind::refused, id, copy.subject, serverText});
            }
        }
    }
}

void SentCopies::unreachable() {
    noteWaiting(Notice::Kind::waiting);
}

void SentCopies::overdue() {
    noteWaiting(Notice::Kind::unanswered);
}

void SentCopies::noteWaiting(Notice::Kind kind) {
    const std::lock_guard hold(shared_->lock);
    load();
    bool changed = false;
    for (Copy& copy : copies_) {
        // Told once, also across runs.
        if (dueHere(copy) && !copy.refusal && !copy.told) {
            copy.told = true;
            changed = true;
            notify({kind, copy.id, copy.subject, {}});
        }
    }
    if (changed) {
        saveIndex();
    }
}

void SentCopies::appendLost(const std::string& id) {
    int losses = 0;
    {
        const std::lock_guard hold(shared_->lock);
        losses = ++appendLosses_[id];
    }
    if (losses >= appendLossLimit) {
        refused(id, "The server closed the connection each time it was given the copy.");
    }
}

std::vector<std::string> SentCopies::takeNotices(const std::string& address) {
    std::vector<Notice> taken;
    {
        const std::lock_guard holdNotices(shared_->noticeLock);
        taken.swap(shared_->notices);
    }
    std::vector<std::string> notices;
    for (const Notice& notice : taken) {
        const std::string message = "Your message" + quotedSubject(notice.subject);
        switch (notice.kind) {
        case Notice::Kind::refused:
            notices.push_back(message + " was sent, but the server of " + address +
                              " refused its copy for the Sent folder: " + notice.refusal +
                              "\nQuillpost keeps the copy and tries again the next time it "
                              "starts.");
            break;
        case Notice::Kind::waiting:
            // Said of any turn that failed: the server out of reach, or
            // the account kept from signing in.
            notices.push_back(message +
                              " was sent. Its copy for the Sent folder is waiting, because "
                              "Quillpost can\u2019t use the server of " +
                              address + " right now; it saves the copy there as soon as it can.");
            break;
        case Notice::Kind::unanswered:
            notices.push_back(message +
                              " was sent. Its copy for the Sent folder is waiting, because the "
                              "server of " +
                              address +
                              " hasn\u2019t answered yet; Quillpost saves it there as soon as "
                              "the server takes it.");
            break;
        case Notice::Kind::lost:
            notices.push_back(message + " was sent, but its copy for the Sent folder of " +
                              address +
                              " is lost: the copy kept on this computer can\u2019t be read with "
                              "the account\u2019s key any more (it was damaged, or sealed under "
                              "another key).");
            break;
        }
    }
    return notices;
}

} // namespace qp
