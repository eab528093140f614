#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// The file operations of the mail cache, on plain POSIX calls so that modes and
// error handling are exactly what the cache needs. None of them throws.
namespace qp::storage {

// What a read of a file came to.
enum class ReadOutcome {
    read,
    // No file of that name.
    missing,
    // Any other failure: it would not open (no descriptor free, no access),
    // is no regular file, is shorter than asked for, failed while read, or
    // there was no memory to hold it.
    failed
};

struct FileAfterHead {
    ReadOutcome outcome = ReadOutcome::failed;
    // The bytes after the head, when read.
    std::vector<std::uint8_t> rest;
};

// Reads the file's first head.size() bytes into `head` and the rest straight
// into the buffer it is returned in.
FileAfterHead readFileAfterHead(const std::filesystem::path& path, std::span<std::uint8_t> head);

// Writes the bytes to a 0600 temporary file beside `path`, then renames it into
// place, so a reader sees the old file or the new one, never a part of one.
// Nothing is fsynced: a file torn by a crash fails its GCM tag and reads as a
// miss, which for a cache is the same as no file.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// As writeFileAtomically, for a file that is the only copy of what it holds:
// the data reach the disk before the rename, and the rename before this
// returns true, so a power cut leaves the old file or the new one.
bool writeFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// Flushes the folder's entries (files renamed into it, folders made in it).
bool syncDirectory(const std::filesystem::path& folder);

// Creates `path` and every missing parent with mode 0700, set by chmod after
// mkdir so the umask cannot widen or narrow it. Parents that already exist are
// left as they are. True when the folder exists afterwards.
bool createPrivateDirectories(const std::filesystem::path& path);

// Writes a cache directory tag (CACHEDIR.TAG, bford.info/cachedir) into the
// folder unless one is there, so backup tools skip the folder.
bool writeCacheDirectoryTag(const std::filesystem::path& folder);

// Sets the file's modification time to now.
bool touchFile(const std::filesystem::path& path);

struct FileInfo {
    std::uint64_t size = 0;
    // Modification time in nanoseconds since the epoch.
    std::int64_t modified = 0;
};

std::optional<FileInfo> fileInfo(const std::filesystem::path& path);

bool pathExists(const std::filesystem::path& path);

} // namespace qp::storage
