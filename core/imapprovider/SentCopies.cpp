#include "imapprovider/SentCopies.hpp"

#include "util/Json.hpp"
#include "util/UUID.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace qp {

namespace {

// Held items: the index of waiting copies, and each copy's bytes.
constexpr std::string_view indexName = "imap-sent-copies";
constexpr std::string_view copyPrefix = "imap-sent-copy:";

std::string copyName(const std::string& id) {
    return std::string(copyPrefix) + id;
}

// “Subject”, or nothing for a message without one.
std::string quotedSubject(const std::string& subject) {
    return subject.empty() ? std::string() : " \u201C" + subject + "\u201D";
}

} // namespace

SentCopies::SentCopies(std::shared_ptr<MailCache> cache)
    : cache_(std::move(cache)), folder_(folderFor(cache_)), copies_(folder_->copies),
      inMemory_(folder_->inMemory) {}

SentCopies::~SentCopies() {
    const std::lock_guard hold(folder_->lock);
    for (const std::string& id : mine_) {
        folder_->claimed.erase(id);
    }
}

std::shared_ptr<SentCopies::Folder> SentCopies::folderFor(const std::shared_ptr<MailCache>& cache) {
    if (!cache) {
        return std::make_shared<Folder>();
    }
    // One per folder for as long as some owner lives; the next one reads the
    // index again.
    static std::mutex registryLock;
    static std::map<std::filesystem::path, std::weak_ptr<Folder>> registry;
    std::error_code failed;
    auto key = std::filesystem::absolute(cache->directory(), failed).lexically_normal();
    if (failed) {
        key = cache->directory();
    }
    const std::lock_guard hold(registryLock);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = registry[key];
    auto folder = slot.lock();
    if (!folder) {
        folder = std::make_shared<Folder>();
        slot = folder;
    }
    return folder;
}

SentCopies::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), copy_(std::move(other.copy_)) {}

SentCopies::Claim::~Claim() {
    if (owner_) {
        owner_->release(copy_.id);
    }
}

SentCopies::Claim SentCopies::claim(const std::string& id) {
    const std::lock_guard hold(folder_->lock);
    load();
    const auto found = std::find_if(copies_.begin(), copies_.end(),
                                    [&](const Copy& copy) { return copy.id == id; });
    if (found == copies_.end() || !folder_->claimed.insert(id).second) {
        return {};
    }
    mine_.insert(id);
    return Claim(this, *found);
}

void SentCopies::release(const std::string& id) {
    const std::lock_guard hold(folder_->lock);
    if (mine_.erase(id) > 0) {
        folder_->claimed.erase(id);
    }
}

std::string SentCopies::messageIDOf(const std::string& message) {
    const auto end = message.find("\r\n\r\n");
    const std::string_view head(message.data(), end == std::string::npos ? message.size() : end);
    constexpr std::string_view name = "Message-ID:";
    std::size_t at = 0;
    while (at < head.size()) {
        const auto lineEnd = std::min(head.find("\r\n", at), head.size());
        const auto line = head.substr(at, lineEnd - at);
        if (line.size() > name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            auto value = line.substr(name.size());
            const auto first = value.find_first_not_of(" \t");
            return first == std::string_view::npos ? std::string()
                                                   : std::string(value.substr(first));
        }
        at = lineEnd + 2;
    }
    return {};
}

void SentCopies::load() {
    if (folder_->loaded) {
        return;
    }
    folder_->loaded = true;
    if (!cache_) {
        return;
    }
    const auto data = cache_->held(indexName);
    if (!data) {
        return;
    }
    try {
        const Json index = json::parse(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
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
            copies_.push_back(std::move(copy));
        }
    } catch (const std::exception&) {
        // An index that does not read keeps what it could read; the copies'
        // files stay where they are.
    }
}

void SentCopies::saveIndex() {
    if (!cache_) {
        return;
    }
    Json index = Json::array();
    for (const Copy& copy : copies_) {
        Json entry = {{"id", copy.id},
                      {"subject", copy.subject},
                      {"messageID", copy.messageID},
                      {"attempted", copy.attempted},
                      {"told", copy.told}};
        if (copy.refusal) {
            entry["refusal"] = *copy.refusal;
        }
        index.push_back(std::move(entry));
    }
    const std::string text = index.dump(-1, ' ', false, Json::error_handler_t::replace);
    cache_->storeHeld(indexName,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string SentCopies::add(const std::string& subject, std::string bytes) {
    const std::lock_guard hold(folder_->lock);
    load();
    Copy copy;
    copy.id = UUID::random().text();
    copy.subject = subject;
    copy.messageID = messageIDOf(bytes);
    // The bytes before the index, so the index never names a missing file.
    // A copy the cache could not write (a full disk) is kept in memory: it
    // is still filed in this run, just not after a restart.
    if (!cache_ || !cache_->storeHeld(copyName(copy.id),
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
    if (folder_->claimed.contains(copy.id) && !mine_.contains(copy.id)) {
        return false;
    }
    return !copy.refusal || !triedRefused_.contains(copy.id);
}

std::vector<SentCopies::Copy> SentCopies::due() {
    const std::lock_guard hold(folder_->lock);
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
    const std::lock_guard hold(folder_->lock);
    load();
    return copies_.empty();
}

std::optional<std::string> SentCopies::bytes(const std::string& id) {
    const std::lock_guard hold(folder_->lock);
    if (auto kept = inMemory_.find(id); kept != inMemory_.end()) {
        return kept->second;
    }
    if (!cache_) {
        return std::nullopt;
    }
    auto data = cache_->held(copyName(id));
    if (!data) {
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

void SentCopies::attempting(const std::string& id) {
    const std::lock_guard hold(folder_->lock);
    for (Copy& copy : copies_) {
        if (copy.id == id && !copy.attempted) {
            copy.attempted = true;
            saveIndex();
        }
    }
}

void SentCopies::filed(const std::string& id) {
    const std::lock_guard hold(folder_->lock);
    const auto before = copies_.size();
    std::erase_if(copies_, [&](const Copy& copy) { return copy.id == id; });
    if (copies_.size() == before) {
        return;
    }
    // The index first: a file without an index entry is only waste.
    saveIndex();
    inMemory_.erase(id);
    if (cache_) {
        cache_->removeHeld(copyName(id));
    }
    failed_.erase(id);
}

void SentCopies::refused(const std::string& id, const std::string& serverText) {
    const std::lock_guard hold(folder_->lock);
    for (Copy& copy : copies_) {
        if (copy.id == id) {
            copy.refusal = serverText;
            triedRefused_.insert(id);
            toldRefused_.erase(id);
            failed_.erase(id);
            saveIndex();
        }
    }
}

void SentCopies::unreachable() {
    const std::lock_guard hold(folder_->lock);
    load();
    for (const Copy& copy : copies_) {
        if (dueHere(copy)) {
            failed_.insert(copy.id);
        }
    }
}

void SentCopies::appendLost(const std::string& id) {
    int losses = 0;
    {
        const std::lock_guard hold(folder_->lock);
        losses = ++appendLosses_[id];
    }
    if (losses >= appendLossLimit) {
        refused(id, "The server closed the connection each time it was given the copy.");
    }
}

std::vector<std::string> SentCopies::takeNotices(const std::string& address) {
    const std::lock_guard hold(folder_->lock);
    std::vector<std::string> notices;
    bool changed = false;
    for (Copy& copy : copies_) {
        if (copy.refusal && triedRefused_.contains(copy.id) && !toldRefused_.contains(copy.id)) {
            toldRefused_.insert(copy.id);
            notices.push_back("Your message" + quotedSubject(copy.subject) +
                              " was sent, but the server of " + address +
                              " refused its copy for the Sent folder: " + *copy.refusal +
                              "\nQuillpost keeps the copy and tries again the next time it "
                              "starts.");
        } else if (!copy.refusal && !copy.told && failed_.contains(copy.id)) {
            copy.told = true;
            changed = true;
            notices.push_back("Your message" + quotedSubject(copy.subject) +
                              " was sent. Its copy for the Sent folder is waiting, because the "
                              "server of " +
                              address +
                              " can\u2019t be reached; Quillpost saves it there as soon as the "
                              "server answers again.");
        }
    }
    if (changed) {
        saveIndex();
    }
    return notices;
}

} // namespace qp
