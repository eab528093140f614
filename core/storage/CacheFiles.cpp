/*
 * POSIX file helpers for the mail cache. They read a file whose fixed-size head goes into a
 * separate buffer, and they replace files by writing a hidden temporary next to them and renaming
 * it over the target, with optional fsyncs for durability. They also create folders with mode 0700
 * and files with mode 0600, drop a cache directory tag, and stat, touch and test for paths.
 * Failures come back as false or as an outcome value, never as an exception.
 */
#include "storage/CacheFiles.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::storage {

namespace {

// Owner-only access for every folder and file the cache creates.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// The first line is fixed by the cache directory tagging convention
// (bford.info/cachedir); tools check it byte for byte.
constexpr char kCacheDirTag[] = "Signature: 8a477f597d28d172789f06886806bc55\n"
                                "# This file is a cache directory tag created by Quillpost.\n"
                                "# For information about cache directory tags, see:\n"
                                "#\thttps://bford.info/cachedir/\n";

// Owns one descriptor and closes it on every way out. close can be called early to see its result,
// which the destructor would discard.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Idempotent: a second call, or the destructor after an explicit close, finds -1 and does
    // nothing.
    bool close() {
        if (fd_ < 0) {
            return true;
        }
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

// Loops over partial writes and retries calls interrupted by a signal.
bool writeAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads exactly `length` bytes; false on an error or an early end.
bool readAll(int fd, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::read(fd, data, length);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A zero read is end of file before length bytes arrived, such as a file truncated after
        // fstat.
        if (got == 0) {
            return false;
        }
        data += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

// For a 100-byte file and a 12-byte head, the head gets bytes 0 to 11 and rest gets the other 88.
// Any failure except a missing file leaves the outcome at its default, and head may be partly
// filled.
FileAfterHead readFileAfterHead(const std::filesystem::path& path, std::span<std::uint8_t> head) {
    FileAfterHead file;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            file.outcome = ReadOutcome::missing;
        }
        return file;
    }
    struct stat info {};
    // A directory, device or file shorter than the head is not read at all.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < head.size()) {
        return file;
    }
    // Cache files are replaced by rename, never written in place, so the
    // size read by fstat is the size of what this descriptor reads.
    try {
        file.rest.resize(static_cast<std::size_t>(info.st_size) - head.size());
    } catch (const std::bad_alloc&) {
        return file;
    }
    if (!readAll(fd.get(), head.data(), head.size()) ||
        !readAll(fd.get(), file.rest.data(), file.rest.size())) {
        file.rest = {};
        return file;
    }
    file.outcome = ReadOutcome::read;
    return file;
}

// Persists the folder's entries, such as a name that a rename just changed.
bool syncDirectory(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

namespace {

bool replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                 bool durable) {
    // A hidden name in the same folder, so the rename stays on one file system.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-XXXXXX";
    std::string pattern = (path.parent_path() / name).string();
    // mkostemp swaps the six X's for a unique suffix in place, so pattern then holds the real
    // temporary path used by the rename and the unlink.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    const bool ok = ::fchmod(fd.get(), kFileMode) == 0 &&
                    writeAll(fd.get(), data.data(), data.size()) &&
                    (!durable || ::fsync(fd.get()) == 0);
    // close's result is checked because a failed close can be the only sign of a write that was
    // lost.
    if (!fd.close() || !ok || ::rename(pattern.c_str(), path.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    // Once the rename has happened the file is already replaced, even if the folder sync fails and
    // this returns false.
    return !durable || syncDirectory(path.parent_path());
}

} // namespace

// Readers see either the old contents or the new ones in full, but a crash may lose the change.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    return replaceFile(path, data, false);
}

bool writeFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    return replaceFile(path, data, true);
}

// For a/b/c where only a exists, missing becomes [a/b/c, a/b] and the second loop creates a/b and
// then a/b/c. A relative path stops when parent_path turns empty.
bool createPrivateDirectories(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path current = path; !current.empty();) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return false;
            }
            break;
        }
        missing.push_back(current);
        const auto parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), kFolderMode) != 0) {
            if (errno == EEXIST) {
                // Made meanwhile by someone else: theirs, leave its mode alone.
                continue;
            }
            return false;
        }
        // mkdir's mode is masked by the process umask, so chmod sets 0700 exactly.
        if (::chmod(it->c_str(), kFolderMode) != 0) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeCacheDirectoryTag(const std::filesystem::path& folder) {
    const auto tag = folder / "CACHEDIR.TAG";
    // An existing tag is kept and never rewritten.
    if (pathExists(tag)) {
        return true;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kCacheDirTag);
    // The size leaves out the array's terminating NUL.
    return writeFileAtomically(tag, std::span(bytes, sizeof(kCacheDirTag) - 1));
}

bool touchFile(const std::filesystem::path& path) {
    // Null times set both access and modification time to now, following symbolic links.
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

std::optional<FileInfo> fileInfo(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Modification time as nanoseconds since the epoch.
    return FileInfo{static_cast<std::uint64_t>(info.st_size),
                    static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                        info.st_mtim.tv_nsec};
}

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    // lstat: a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace qp::storage
