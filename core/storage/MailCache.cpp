#include "storage/MailCache.hpp"

#include "storage/CacheFiles.hpp"
#include "util/CryptoError.hpp"
#include "util/Hex.hpp"
#include "util/SHA256.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qp {

namespace {

constexpr char kMessagesFolder[] = "messages";
constexpr char kHeldFolder[] = "held";
constexpr char kHeldKeyPrefix[] = "held:";
constexpr char kSnapshotKeyPrefix[] = "snapshot:";
constexpr char kRootFolder[] = "Quillpost";

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

std::optional<std::filesystem::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::filesystem::path(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

// The names fileName gives: 64 lower-case hexadecimal digits.
bool isItemFileName(std::string_view file) {
    constexpr std::size_t length = 64;
    return file.size() == length && std::all_of(file.begin(), file.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The sealed items in a held folder; a write's temporary file is none yet.
// None when the folder does not list now (no descriptor free, a read
// error); empty when there is no folder.
std::optional<std::vector<std::string>> listHeldFiles(const std::filesystem::path& held) {
    std::vector<std::string> files;
    DIR* folder = ::opendir(held.c_str());
    if (folder == nullptr) {
        if (errno == ENOENT) {
            return files;
        }
        return std::nullopt;
    }
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(folder);
        if (item == nullptr) {
            failed = errno != 0;
            break;
        }
        if (isItemFileName(item->d_name)) {
            files.emplace_back(item->d_name);
        }
    }
    ::closedir(folder);
    if (failed) {
        return std::nullopt;
    }
    return files;
}

} // namespace

MailCache::MailCache(std::filesystem::path directory, std::shared_ptr<const CacheCipher> cipher,
                     std::uint64_t maxBytes)
    : directory_(withoutTrailingSeparator(std::move(directory))),
      messages_(directory_ / kMessagesFolder), held_(directory_ / kHeldFolder),
      cipher_(std::move(cipher)), maxBytes_(maxBytes) {}

std::optional<std::filesystem::path> MailCache::defaultRoot() {
    // XDG Base Directory: a relative XDG_CACHE_HOME is invalid and ignored.
    if (const char* cacheHome = std::getenv("XDG_CACHE_HOME");
        cacheHome != nullptr && *cacheHome == '/') {
        return std::filesystem::path(cacheHome) / kRootFolder;
    }
    if (auto home = homeFolder()) {
        return *home / ".cache" / kRootFolder;
    }
    return std::nullopt;
}

std::filesystem::path MailCache::accountDirectory(const std::filesystem::path& root,
                                                  const UUID& accountID) {
    return root / accountID.text();
}

std::string MailCache::fileName(std::string_view key) {
    try {
        return hex::encode(sha256(key));
    } catch (const CryptoError&) {
        // SHA-256 in the default provider does not fail; should it, no name is
        // better than a wrong one.
        return {};
    }
}

std::optional<MailCache::Bytes> MailCache::readAndOpen(const std::filesystem::path& path) const {
    auto read = readAndOpenHeld(path);
    if (read.result != HeldRead::Result::present) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

MailCache::HeldRead MailCache::readAndOpenHeld(const std::filesystem::path& path) const {
    HeldRead read;
    if (!cipher_) {
        read.result = HeldRead::Result::unreadable;
        return read;
    }
    // The nonce is read apart, so the rest is opened where it was read: one
    // buffer, which becomes the plaintext.
    std::array<std::uint8_t, storage::kNonceLength> nonce{};
    auto file = storage::readFileAfterHead(path, nonce);
    if (file.outcome != storage::ReadOutcome::read) {
        read.result = file.outcome == storage::ReadOutcome::missing ? HeldRead::Result::missing
                                                                    : HeldRead::Result::unreadable;
        return read;
    }
    try {
        cipher_->openInPlace(nonce, file.rest);
    } catch (const CipherError& error) {
        // Another key, another cipher, or a damaged file. The file stays.
        read.result = error.kind() == CipherError::Kind::authenticationFailure
                          ? HeldRead::Result::foreign
                          : HeldRead::Result::unreadable;
        return read;
    } catch (...) {
        read.result = HeldRead::Result::unreadable;
        return read;
    }
    read.result = HeldRead::Result::present;
    read.bytes = std::move(file.rest);
    return read;
}

// The data sealed (a view into sealBuffer_), once the folder it goes into
// exists; none when either step fails, and then nothing is written.
std::optional<std::span<const std::uint8_t>>
MailCache::sealInto(const std::filesystem::path& folder, std::span<const std::uint8_t> data) {
    if (!cipher_) {
        return std::nullopt;
    }
    std::span<const std::uint8_t> sealed;
    try {
        sealed = cipher_->sealInto(data, sealBuffer_);
    } catch (...) {
        return std::nullopt;
    }
    if (!ensureDirectory(folder)) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<MailCache::Bytes> MailCache::message(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto name = fileName(key);
    if (name.empty()) {
        return std::nullopt;
    }
    const auto path = messages_ / name;
    auto plaintext = readAndOpen(path);
    if (plaintext) {
        // A read is a use: eviction goes by modification time.
        storage::touchFile(path);
    }
    return plaintext;
}

void MailCache::storeMessage(std::string_view key, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    const auto name = fileName(key);
    if (name.empty()) {
        return;
    }
    const auto sealed = sealInto(messages_, data);
    if (!sealed) {
        return;
    }
    const auto path = messages_ / name;
    const std::uint64_t total = currentTotal();
    const auto existing = storage::fileInfo(path);
    const std::uint64_t old = existing ? existing->size : 0;
    const bool written = storage::writeFileAtomically(path, *sealed);
    const std::uint64_t sealedSize = sealed->size();
    releaseLargeSealBuffer();
    if (!written) {
        return;
    }
    totalBytes_ = (total >= old ? total - old : 0) + sealedSize;
    if (*totalBytes_ > maxBytes_) {
        evict();
    }
}

void MailCache::removeMessage(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    const auto name = fileName(key);
    if (!name.empty()) {
        ::unlink((messages_ / name).c_str());
    }
    totalBytes_.reset();
}

std::uint64_t MailCache::messageBytes() {
    std::lock_guard lock(mutex_);
    return currentTotal();
}

std::filesystem::path MailCache::snapshotPath(std::string_view name) const {
    std::string key = kSnapshotKeyPrefix;
    key.append(name);
    const auto file = fileName(key);
    return file.empty() ? std::filesystem::path() : directory_ / file;
}

std::optional<MailCache::Bytes> MailCache::snapshot(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto path = snapshotPath(name);
    if (path.empty()) {
        return std::nullopt;
    }
    // Snapshots are never evicted, so their reads are not recorded as uses.
    return readAndOpen(path);
}

void MailCache::storeSnapshot(std::string_view name, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    const auto path = snapshotPath(name);
    if (path.empty()) {
        return;
    }
    if (const auto sealed = sealInto(directory_, data)) {
        storage::writeFileAtomically(path, *sealed);
    }
    releaseLargeSealBuffer();
}

std::string MailCache::heldFileName(std::string_view name) {
    std::string key = kHeldKeyPrefix;
    key.append(name);
    return fileName(key);
}

std::vector<std::string> MailCache::heldFiles(const std::filesystem::path& directory) {
    return listHeldFiles(directory / kHeldFolder).value_or(std::vector<std::string>());
}

std::filesystem::path MailCache::heldPath(std::string_view name) const {
    const auto file = heldFileName(name);
    return file.empty() ? std::filesystem::path() : held_ / file;
}

std::filesystem::path MailCache::heldFilePath(std::string_view file) const {
    // Only a name the cache gives: never a path of the caller's.
    return isItemFileName(file) ? held_ / file : std::filesystem::path();
}

std::optional<MailCache::Bytes> MailCache::held(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto path = heldPath(name);
    if (path.empty()) {
        return std::nullopt;
    }
    return readAndOpen(path);
}

MailCache::HeldRead MailCache::readHeld(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto path = heldPath(name);
    if (path.empty()) {
        HeldRead read;
        read.result = HeldRead::Result::unreadable;
        return read;
    }
    return readAndOpenHeld(path);
}

bool MailCache::storeHeld(std::string_view name, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    const auto path = heldPath(name);
    if (path.empty()) {
        return false;
    }
    // A held item is the only copy of what it holds: it must outlive a power
    // cut, and so must the folders that lead to it when they are new.
    const bool newFolder = !storage::pathExists(held_);
    bool written = false;
    if (const auto sealed = sealInto(held_, data)) {
        written = storage::writeFileDurably(path, *sealed);
    }
    releaseLargeSealBuffer();
    if (written && newFolder) {
        written =
            storage::syncDirectory(directory_) &&
            (!directory_.has_parent_path() || storage::syncDirectory(directory_.parent_path()));
    }
    return written;
}

void MailCache::removeHeld(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    if (const auto path = heldPath(name); !path.empty()) {
        ::unlink(path.c_str());
    }
}

std::optional<std::vector<std::string>> MailCache::heldFiles() {
    std::lock_guard lock(mutex_);
    return listHeldFiles(held_);
}

MailCache::HeldRead MailCache::readHeldFile(std::string_view file) {
    std::lock_guard lock(mutex_);
    const auto path = heldFilePath(file);
    if (path.empty()) {
        return {};
    }
    return readAndOpenHeld(path);
}

bool MailCache::renameHeld(std::string_view file, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    const auto from = heldFilePath(file);
    const auto to = heldPath(name);
    if (from.empty() || to.empty() || ::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // Should a power cut undo it, the item is found again under its old name.
    storage::syncDirectory(held_);
    return true;
}

bool MailCache::hasRoomFor(std::uint64_t bytes) {
    // The nearest folder that exists: the cache's own may not yet.
    std::filesystem::path folder = directory_;
    while (!storage::pathExists(folder) && folder.has_parent_path() &&
           folder.parent_path() != folder) {
        folder = folder.parent_path();
    }
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return true;
    }
    const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    const std::uint64_t wanted = storage::kSealOverhead + storage::kHeldRoomMarginBytes;
    return free >= wanted && free - wanted >= bytes;
}

void MailCache::removeAll() {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    // Held items are the user's own and not on any server yet: clearing what
    // was downloaded must not take them.
    std::error_code ignored;
    if (storage::pathExists(held_)) {
        for (const auto& entry : std::filesystem::directory_iterator(directory_, ignored)) {
            if (entry.path() != held_) {
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    } else {
        std::filesystem::remove_all(directory_, ignored);
    }
    totalBytes_ = 0;
}

void MailCache::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void MailCache::releaseLargeSealBuffer() {
    if (sealBuffer_.capacity() > storage::kKeptSealBufferBytes) {
        Bytes().swap(sealBuffer_);
    }
}

bool MailCache::ensureDirectory(const std::filesystem::path& path) {
    if (storage::pathExists(path)) {
        return true;
    }
    if (!storage::createPrivateDirectories(path)) {
        return false;
    }
    // The tag goes into the folder that holds every account's cache, so one tag
    // keeps all of them out of backups. Failure only costs backup space.
    if (directory_.has_parent_path()) {
        storage::writeCacheDirectoryTag(directory_.parent_path());
    }
    return true;
}

std::vector<MailCache::Entry> MailCache::entries() const {
    std::vector<Entry> result;
    DIR* folder = ::opendir(messages_.c_str());
    if (folder == nullptr) {
        return result;
    }
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        Entry entry;
        entry.path = messages_ / item->d_name;
        entry.modified = std::numeric_limits<std::int64_t>::min();
        if (auto info = storage::fileInfo(entry.path)) {
            entry.size = info->size;
            entry.modified = info->modified;
        }
        result.push_back(std::move(entry));
    }
    ::closedir(folder);
    return result;
}

std::uint64_t MailCache::currentTotal() {
    if (!totalBytes_) {
        std::uint64_t sum = 0;
        for (const auto& entry : entries()) {
            sum += entry.size;
        }
        totalBytes_ = sum;
    }
    return *totalBytes_;
}

void MailCache::evict() {
    std::uint64_t total = currentTotal();
    // maxBytes × 8 / 10 in whole numbers, written so that it cannot overflow.
    constexpr auto num = storage::kEvictionTargetNumerator;
    constexpr auto den = storage::kEvictionTargetDenominator;
    const std::uint64_t target = maxBytes_ / den * num + maxBytes_ % den * num / den;
    auto list = entries();
    std::sort(list.begin(), list.end(),
              [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const auto& entry : list) {
        if (total <= target) {
            break;
        }
        // A failed deletion still counts as freed, so eviction cannot spin; the
        // next count from the folder sets the total right.
        ::unlink(entry.path.c_str());
        total = total >= entry.size ? total - entry.size : 0;
    }
    totalBytes_ = total;
}

} // namespace qp
