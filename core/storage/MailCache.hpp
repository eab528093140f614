#pragma once

#include "storage/CacheCipher.hpp"
#include "storage/StorageLimits.hpp"
#include "util/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One account's encrypted cache: raw messages in "messages/" (counted against
// maxBytes, least recently used evicted first), provider snapshots beside it
// (never counted, never evicted) and held items in "held/": what the user
// made that still waits for a server (never counted, never evicted, and kept
// by removeAll, which clears only what can be downloaded again). Every file is sealed by the cipher
// and named by the SHA-256 of its key, never the key itself.
//
// Thread-safe: one operation at a time. No operation throws; every failure
// reads as a miss or as a store that did not happen.
class MailCache {
public:
    using Bytes = std::vector<std::uint8_t>;

    MailCache(std::filesystem::path directory, std::shared_ptr<const CacheCipher> cipher,
              std::uint64_t maxBytes = storage::kDefaultCacheMaxBytes);

    // The user's cache root for this system: $XDG_CACHE_HOME/Quillpost, else
    // ~/.cache/Quillpost (a relative XDG_CACHE_HOME is ignored, as the XDG base
    // directory rules say).
    static std::optional<std::filesystem::path> defaultRoot();
    // root / account UUID text.
    static std::filesystem::path accountDirectory(const std::filesystem::path& root,
                                                  const UUID& accountID);

    // 64 lower-case hexadecimal digits of the SHA-256 of the key's UTF-8 bytes.
    static std::string fileName(std::string_view key);
    // The file name of the held item `name`.
    static std::string heldFileName(std::string_view name);
    // The file names of the held items in an account's cache folder, read
    // without its key: a folder whose key is gone still says what it holds.
    static std::vector<std::string> heldFiles(const std::filesystem::path& directory);

    std::optional<Bytes> message(std::string_view key);
    void storeMessage(std::string_view key, std::span<const std::uint8_t> data);
    void removeMessage(std::string_view key);
    std::uint64_t messageBytes();

    std::optional<Bytes> snapshot(std::string_view name);
    void storeSnapshot(std::string_view name, std::span<const std::uint8_t> data);

    std::optional<Bytes> held(std::string_view name);
    // A held item's read, told apart by what stood in its way: only an item
    // that fails authentication under this cache's key (sealed under another
    // key, or changed) can never be read; any other failure may pass.
    struct HeldRead {
        enum class Result { present, missing, unreadable, foreign };
        Result result = Result::missing;
        Bytes bytes;
    };
    HeldRead readHeld(std::string_view name);
    // False when the item could not be written: a held item is the only
    // copy of what it holds, so its caller must know. True only once it is
    // on the disk, so that it outlives a power cut.
    bool storeHeld(std::string_view name, std::span<const std::uint8_t> data);
    void removeHeld(std::string_view name);

    // The held items on the disk, by file name (heldFileName of their
    // names), for a caller whose own record of them may be damaged. None
    // when the folder does not list now (no descriptor free, a read error);
    // empty when there is no folder.
    std::optional<std::vector<std::string>> heldFiles();
    // One of heldFiles, read as readHeld reads.
    HeldRead readHeldFile(std::string_view file);
    // The held item in `file` takes the name `name` (renamed, not written
    // again), durably. False when it did not.
    bool renameHeld(std::string_view file, std::string_view name);
    // Whether the file system says it has room for `bytes` more now (true
    // when it says nothing), so that a held item that found no room is not
    // sealed again and again for nothing.
    bool hasRoomFor(std::uint64_t bytes);

    // Everything but the held items.
    void removeAll();

    // From now on nothing is written: stores and removals do nothing (the
    // account is going away and its folder is deleted by path). Waits for an
    // operation under way, so no file appears after this returns.
    void close();

    const std::filesystem::path& directory() const { return directory_; }

private:
    struct Entry {
        std::filesystem::path path;
        std::uint64_t size = 0;
        // Nanoseconds since the epoch; the distant past when unknown.
        std::int64_t modified = 0;
    };

    bool ensureDirectory(const std::filesystem::path& path);
    std::vector<Entry> entries() const;
    std::uint64_t currentTotal();
    void evict();
    std::optional<Bytes> readAndOpen(const std::filesystem::path& path) const;
    HeldRead readAndOpenHeld(const std::filesystem::path& path) const;
    std::optional<std::span<const std::uint8_t>> sealInto(const std::filesystem::path& folder,
                                                          std::span<const std::uint8_t> data);
    std::filesystem::path snapshotPath(std::string_view name) const;
    std::filesystem::path heldPath(std::string_view name) const;
    // Under held_, when `file` is a name heldFileName gives.
    std::filesystem::path heldFilePath(std::string_view file) const;
    void releaseLargeSealBuffer();

    std::mutex mutex_;
    const std::filesystem::path directory_;
    const std::filesystem::path messages_;
    const std::filesystem::path held_;
    const std::shared_ptr<const CacheCipher> cipher_;
    const std::uint64_t maxBytes_;
    std::optional<std::uint64_t> totalBytes_;
    bool closed_ = false;
    // Sealed bytes on their way to a file, kept between stores so that a
    // store does not fault in fresh pages for every message. Ciphertext only.
    Bytes sealBuffer_;
};

} // namespace qp
