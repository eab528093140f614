/*
 * Exercises MailCache, an encrypted store on disk for one account. A fixture builds caches over
 * one account folder in a fresh TempDir, all sharing one random AES-GCM key. Messages live in a
 * messages folder under SHA-256 names; they are counted against a byte limit and evicted by
 * modification time, while snapshots and held items sit beside them uncounted. Tests inspect files
 * directly through stat, utimensat and directory listings so they can age files, damage them and
 * read their permission bits. Helpers cap the process's file size to force failing writes and swap
 * environment variables to steer the default root.
 */
#include "storage/MailCache.hpp"

#include "storage/AESGCMCipher.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <openssl/rand.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Returns 32 random bytes, the key size AES-256 needs.
Bytes randomKey() {
    Bytes key(32);
    EXPECT_EQ(RAND_bytes(key.data(), 32), 1);
    return key;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A missing or unreadable folder yields an empty list, because the error_code overload keeps the
// iterator from throwing.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        out.push_back(entry.path());
    }
    return out;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so the result
// compares directly with values like 0700.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets a file's modification time to `secondsAgo` before now.
void setAge(const fs::path& path, int secondsAgo) {
    // The access time stays at now; only the modification time, which eviction orders by, moves
    // back.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    times[1].tv_sec -= secondsAgo;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Returns both seconds and nanoseconds, so an unchanged stamp can be compared exactly.
timespec modifiedAt(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim;
}

class MailCacheTest : public ::testing::Test {
protected:
    // The cache root inside the TempDir, holding the account folders and CACHEDIR.TAG.
    fs::path root() const { return temp.path() / "Quillpost"; }
    // The UUID appears in upper case, the form accountDirectory produces in MailCacheRootTest.
    fs::path accountDir() const { return root() / "0F4C2D1E-7A1B-4C3D-9E8F-1A2B3C4D5E6F"; }
    fs::path messageFile(const std::string& key) const {
        return accountDir() / "messages" / MailCache::fileName(key);
    }
    // The default limit is 500 MiB. An empty key means the fixture's cacheKey, so caches made
    // without a key can read each other's files.
    std::unique_ptr<MailCache> makeCache(std::uint64_t maxBytes = 524'288'000,
                                         Bytes key = {}) const {
        return std::make_unique<MailCache>(
            accountDir(), std::make_shared<AESGCMCipher>(key.empty() ? cacheKey : key), maxBytes);
    }

    test::TempDir temp;
    // A new random key for each test, since each test gets a new fixture.
    Bytes cacheKey = randomKey();
};

TEST_F(MailCacheTest, FileNamesAreTheLowerCaseHexSHA256OfTheKey) {
    struct Case {
        std::string key, name;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MailCache::fileName(c.key), c.name);
    }
}

TEST_F(MailCacheTest, StoresAndReadsMessagesUnderHashedNames) {
    auto cache = makeCache();
    const Bytes raw = text("From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n");
    // Keys hold mailbox names: slashes and dots must never become a path.
    const std::string key = "imap:17:42:../../Archive/2024";
    cache->storeMessage(key, raw);

    EXPECT_EQ(cache->message(key), raw);
    const auto files = filesIn(accountDir() / "messages");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], messageFile(key));
    // Each sealed file is the message plus 28 bytes of nonce and tag, and the running total counts
    // that sealed size.
    EXPECT_EQ(fs::file_size(files[0]), raw.size() + 28);
    EXPECT_EQ(cache->messageBytes(), raw.size() + 28);
    // The plaintext never reaches the disk.
    std::ifstream in(files[0], std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(onDisk.find("Subject"), std::string::npos);

    // A key that was never stored reads as nullopt.
    EXPECT_EQ(cache->message("imap:17:43:INBOX"), std::nullopt);
}

TEST_F(MailCacheTest, DamagedOrForeignFilesReadAsNoneAndStay) {
    auto cache = makeCache();
    cache->storeMessage("cut", text("a message long enough to cut"));
    cache->storeMessage("flipped", text("another message"));
    cache->storeMessage("foreign", text("sealed with this key"));

    // The first file is cut below the sealed minimum, byte 20 of the second is flipped in place,
    // and the third is read under another key.
    fs::resize_file(messageFile("cut"), 27);
    {
        std::fstream file(messageFile("flipped"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(20);
        const char c = static_cast<char>(file.get());
        file.seekp(20);
        file.put(static_cast<char>(c ^ 0x40));
    }
    EXPECT_EQ(cache->message("cut"), std::nullopt);
    EXPECT_EQ(cache->message("flipped"), std::nullopt);
    EXPECT_EQ(makeCache(524'288'000, randomKey())->message("foreign"), std::nullopt);
    // The same file still opens under its own key, so the failed read with another key left it
    // untouched.
    EXPECT_EQ(cache->message("foreign"), text("sealed with this key"));

    // Files that fail to open stay on disk; they are not deleted.
    EXPECT_TRUE(fs::exists(messageFile("cut")));
    EXPECT_TRUE(fs::exists(messageFile("flipped")));
    EXPECT_TRUE(fs::exists(messageFile("foreign")));
}

TEST_F(MailCacheTest, RestoringAKeyReplacesItsFileAndAdjustsTheTotal) {
    auto cache = makeCache();
    cache->storeMessage("other", Bytes(50, 1));
    cache->storeMessage("k", Bytes(10, 2));
    // Totals are sealed sizes: 50+28 = 78 and 10+28 = 38. Replacing k with 100 bytes raises its
    // share to 128.
    EXPECT_EQ(cache->messageBytes(), 78u + 38u);
    cache->storeMessage("k", Bytes(100, 3));
    EXPECT_EQ(cache->messageBytes(), 78u + 128u);
    // Replacing writes to the same hashed name, so no second file appears.
    EXPECT_EQ(filesIn(accountDir() / "messages").size(), 2u);
    EXPECT_EQ(cache->message("k"), Bytes(100, 3));
    // A new instance counts the folder and agrees.
    EXPECT_EQ(makeCache()->messageBytes(), 78u + 128u);
}

TEST_F(MailCacheTest, RemovingAMessageRecountsFromTheFolder) {
    auto cache = makeCache();
    cache->storeMessage("a", Bytes(10, 1));
    cache->storeMessage("b", Bytes(20, 1));
    cache->removeMessage("a");
    EXPECT_EQ(cache->message("a"), std::nullopt);
    // Only b's 20+28 = 48 bytes remain, and removing a key that was never stored changes nothing.
    EXPECT_EQ(cache->messageBytes(), 48u);
    cache->removeMessage("never stored");
    EXPECT_EQ(cache->messageBytes(), 48u);
}

TEST_F(MailCacheTest, FoldersArePrivateWhateverTheUmask) {
    // umask is process-wide, so it is changed only around the cache's work and restored straight
    // after.
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        test::TempDir scratch;
        // A parent that exists keeps its own mode.
        const fs::path parent = scratch.path() / "cache";
        // chmod after mkdir sets exactly 0755, because the mode given to mkdir is itself reduced
        // by the umask.
        ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
        const fs::path account = parent / "Quillpost" / "ACCOUNT";

        const mode_t previous = ::umask(mask);
        {
            // The cache is destroyed inside the block, before the umask goes back.
            MailCache cache(account, std::make_shared<AESGCMCipher>(cacheKey), 1'000'000);
            cache.storeMessage("m", Bytes(5, 1));
            cache.storeSnapshot("imap", Bytes(5, 2));
        }
        ::umask(previous);

        EXPECT_EQ(modeOf(parent), 0755u);
        // Under each mask, the folders the cache created come out 0700 and its files 0600,
        // including the tag file in the root.
        EXPECT_EQ(modeOf(parent / "Quillpost"), 0700u);
        EXPECT_EQ(modeOf(account), 0700u);
        EXPECT_EQ(modeOf(account / "messages"), 0700u);
        EXPECT_EQ(modeOf(account / "messages" / MailCache::fileName("m")), 0600u);
        EXPECT_EQ(modeOf(account / MailCache::fileName("snapshot:imap")), 0600u);
        EXPECT_EQ(modeOf(parent / "Quillpost" / "CACHEDIR.TAG"), 0600u);
    }
}

TEST_F(MailCacheTest, TagsTheCacheFolderOnceWhenItIsCreated) {
    auto cache = makeCache();
    // The first store creates the root, the account folder and the tag together.
    cache->storeSnapshot("gmail", text("{}"));
    const fs::path tag = root() / "CACHEDIR.TAG";
    std::ifstream in(tag, std::ios::binary);
    std::string firstLine;
    std::getline(in, firstLine);
    // Tools compare these 43 bytes exactly.
    EXPECT_EQ(firstLine, "Signature: 8a477f597d28d172789f06886806bc55");

    // Stores into folders that exist do not mark them again.
    fs::remove(tag);
    // The account folder already exists, so this snapshot write creates no folder and therefore
    // writes no tag.
    cache->storeSnapshot("gmail", text("{\"a\":1}"));
    EXPECT_FALSE(fs::exists(tag));
    // Creating "messages" inside the existing account folder does.
    cache->storeMessage("m", text("x"));
    EXPECT_TRUE(fs::exists(tag));
    // Nothing but the account folders and the tag sits in the cache folder.
    EXPECT_EQ(filesIn(root()).size(), 2u);
}

TEST_F(MailCacheTest, EvictsLeastRecentlyUsedDownToEightyPercent) {
    // With a limit of 100 bytes, eviction aims at 80; each 2-byte message seals to 30.
    auto cache = makeCache(100);
    cache->storeMessage("a", Bytes(2, 'a')); // 30 bytes sealed
    cache->storeMessage("b", Bytes(2, 'b'));
    cache->storeMessage("c", Bytes(2, 'c'));
    // The ages set a strict order by modification time: a is oldest, then b, then c.
    setAge(messageFile("a"), 300);
    setAge(messageFile("b"), 200);
    setAge(messageFile("c"), 100);
    EXPECT_EQ(cache->messageBytes(), 90u);

    // Reading "a" makes it the most recently used of the three.
    EXPECT_EQ(cache->message("a"), Bytes(2, 'a'));
    cache->storeMessage("d", Bytes(12, 'd')); // 40 sealed: total 130 > 100

    // "b" and "c" go (130 → 100 → 70); at 70 ≤ 80 nothing more is deleted.
    EXPECT_EQ(cache->message("b"), std::nullopt);
    EXPECT_EQ(cache->message("c"), std::nullopt);
    EXPECT_EQ(cache->message("a"), Bytes(2, 'a'));
    EXPECT_EQ(cache->message("d"), Bytes(12, 'd'));
    EXPECT_EQ(cache->messageBytes(), 70u);
    // A new instance counts the folder and finds the same 70.
    EXPECT_EQ(makeCache(100)->messageBytes(), 70u);
}

TEST_F(MailCacheTest, ReachingTheLimitExactlyEvictsNothing) {
    auto cache = makeCache(90);
    for (const char* key : {"a", "b", "c"}) {
        cache->storeMessage(key, Bytes(2, 1));
    }
    // 90 equals the limit, and eviction starts only when the total goes past it.
    EXPECT_EQ(cache->messageBytes(), 90u);
    EXPECT_EQ(filesIn(accountDir() / "messages").size(), 3u);
}

TEST_F(MailCacheTest, AMessageLargerThanTheTargetIsEvictedLast) {
    auto cache = makeCache(100);
    cache->storeMessage("old", Bytes(2, 1)); // 30
    setAge(messageFile("old"), 100);
    cache->storeMessage("big", Bytes(60, 2)); // 88: total 118
    // Once old is gone the total is 88, still above 80, so the new message is itself evicted,
    // leaving nothing.
    EXPECT_EQ(cache->message("old"), std::nullopt);
    EXPECT_EQ(cache->message("big"), std::nullopt);
    EXPECT_EQ(cache->messageBytes(), 0u);
}

TEST_F(MailCacheTest, SnapshotsAreNeitherCountedNorEvicted) {
    auto cache = makeCache(100);
    EXPECT_EQ(cache->snapshot("imap"), std::nullopt);
    // 500 bytes of snapshot, far past the 100-byte limit, still leaves the message total at zero.
    cache->storeSnapshot("imap", Bytes(500, 's'));
    EXPECT_EQ(cache->messageBytes(), 0u);
    for (int i = 0; i < 10; ++i) {
        cache->storeMessage("m" + std::to_string(i), Bytes(20, 1));
    }
    // Ten 48-byte messages force repeated eviction, and the snapshot is never a candidate.
    EXPECT_LE(cache->messageBytes(), 100u);
    EXPECT_EQ(cache->snapshot("imap"), Bytes(500, 's'));
    EXPECT_TRUE(fs::exists(accountDir() / MailCache::fileName("snapshot:imap")));

    // Snapshots and messages live in separate name spaces.
    cache->storeMessage("snapshot:imap", Bytes(1, 'm'));
    // The message file shares the snapshot's hashed name but sits in messages, so the snapshot is
    // unchanged.
    EXPECT_EQ(cache->snapshot("imap"), Bytes(500, 's'));
}

TEST_F(MailCacheTest, OnlyMessageReadsCountAsUse) {
    auto cache = makeCache();
    cache->storeMessage("m", Bytes(3, 1));
    cache->storeSnapshot("s", Bytes(3, 2));
    const fs::path snapshotFile = accountDir() / MailCache::fileName("snapshot:s");
    // Both files are aged by 1000 seconds, so touching a file on read shows up as a jump of more
    // than 900.
    setAge(messageFile("m"), 1000);
    setAge(snapshotFile, 1000);
    const auto messageBefore = modifiedAt(messageFile("m"));
    const auto snapshotBefore = modifiedAt(snapshotFile);

    ASSERT_TRUE(cache->message("m"));
    ASSERT_TRUE(cache->snapshot("s"));
    // Reading a message moves its modification time to about now, while reading a snapshot leaves
    // both its seconds and nanoseconds as they were.
    EXPECT_GT(modifiedAt(messageFile("m")).tv_sec, messageBefore.tv_sec + 900);
    EXPECT_EQ(modifiedAt(snapshotFile).tv_sec, snapshotBefore.tv_sec);
    EXPECT_EQ(modifiedAt(snapshotFile).tv_nsec, snapshotBefore.tv_nsec);
}

TEST_F(MailCacheTest, RemoveAllTakesSnapshotsAndMessages) {
    auto cache = makeCache();
    cache->storeMessage("m", Bytes(3, 1));
    cache->storeSnapshot("s", Bytes(3, 2));
    cache->removeAll();
    // With only a message and a snapshot stored, removeAll deletes the account folder itself and
    // zeroes the total.
    EXPECT_FALSE(fs::exists(accountDir()));
    EXPECT_EQ(cache->messageBytes(), 0u);
    EXPECT_EQ(cache->message("m"), std::nullopt);
    EXPECT_EQ(cache->snapshot("s"), std::nullopt);
    // The cache works again afterwards.
    cache->storeMessage("m", Bytes(3, 1));
    EXPECT_EQ(cache->message("m"), Bytes(3, 1));
}

// Held items (a Sent copy waiting for its server) are the user's own: they
// survive clearing what was downloaded and eviction, are sealed like every
// file, and go only when removed one by one.
TEST_F(MailCacheTest, HeldItemsOutliveClearingAndEviction) {
    auto cache = makeCache(100);
    EXPECT_EQ(cache->held("copy"), std::nullopt);
    const Bytes copy(40, 'c');
    // storeHeld returns whether the write landed; here it did.
    EXPECT_TRUE(cache->storeHeld("copy", copy));
    // Held items go in the held folder, named by the hash of "held:" followed by their key.
    const auto file = accountDir() / "held" / MailCache::fileName("held:copy");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), copy.size() + 28);
    // The held folder is owner-only: read, write and execute for the owner and nothing for anyone
    // else.
    EXPECT_EQ((fs::status(accountDir() / "held").permissions() & fs::perms::all),
              fs::perms::owner_all);

    // Eviction counts messages only.
    cache->storeMessage("m1", Bytes(60, 1));
    cache->storeMessage("m2", Bytes(60, 2));
    EXPECT_EQ(cache->held("copy"), copy);

    cache->storeSnapshot("s", Bytes(3, 2));
    // removeAll takes the messages and the snapshot but leaves the held item readable.
    cache->removeAll();
    EXPECT_EQ(cache->messageBytes(), 0u);
    EXPECT_EQ(cache->message("m2"), std::nullopt);
    EXPECT_EQ(cache->snapshot("s"), std::nullopt);
    EXPECT_EQ(cache->held("copy"), copy);
    // Another key cannot open it.
    EXPECT_EQ(makeCache(100, Bytes(32, 9))->held("copy"), std::nullopt);

    cache->removeHeld("copy");
    EXPECT_EQ(cache->held("copy"), std::nullopt);
    // removeHeld deletes the file itself, not just the entry.
    EXPECT_FALSE(fs::exists(file));
}

// Held items can be found without their names (a record of them may be
// lost): listed by file, read by file, and given a name again by a rename.
// Only names the cache gives are listed or taken: never a stray file, a
// write's temporary file, or a path.
TEST_F(MailCacheTest, HeldItemsAreListedReadAndRenamedByFile) {
    auto cache = makeCache();
    // Before any held folder exists, the list is present and empty rather than nullopt.
    ASSERT_EQ(cache->heldFiles(), std::vector<std::string>()) << "no folder yet: none";
    ASSERT_TRUE(cache->storeHeld("copy", text("the copy")));
    // This file, written under a different key, carries a name the cache gives, so it is listed
    // even though this cache cannot open it.
    ASSERT_TRUE(makeCache(100, Bytes(32, 9))->storeHeld("other key", text("foreign")));
    const auto held = accountDir() / "held";
    std::ofstream(held / "notes.txt") << "not the cache's";
    // A file shaped like a write's temporary file: a leading dot, the cache name, then a suffix.
    std::ofstream(held / ("." + MailCache::heldFileName("copy") + ".tmp-AbC123")) << "torn";

    const auto files = cache->heldFiles();
    ASSERT_TRUE(files);
    // The listing order is not fixed, so the names are compared as sets; only the two cache names
    // appear.
    EXPECT_EQ(std::set<std::string>(files->begin(), files->end()),
              (std::set<std::string>{MailCache::heldFileName("copy"),
                                     MailCache::heldFileName("other key")}));
    // heldFileName gives the same hash the held path uses, built from "held:" and the key.
    EXPECT_EQ(MailCache::heldFileName("copy"), MailCache::fileName("held:copy"));

    const auto read = cache->readHeldFile(MailCache::heldFileName("copy"));
    EXPECT_EQ(read.result, MailCache::HeldRead::Result::present);
    EXPECT_EQ(read.bytes, text("the copy"));
    EXPECT_EQ(cache->readHeldFile(MailCache::heldFileName("other key")).result,
              MailCache::HeldRead::Result::foreign);
    // A name the cache would not give, or one carrying a path, reads as missing instead of being
    // opened.
    EXPECT_EQ(cache->readHeldFile("notes.txt").result, MailCache::HeldRead::Result::missing);
    EXPECT_EQ(cache->readHeldFile("../../" + MailCache::heldFileName("copy")).result,
              MailCache::HeldRead::Result::missing);

    // Renaming by file gives the item a new key: its content moves, and the old key no longer
    // reads.
    EXPECT_TRUE(cache->renameHeld(MailCache::heldFileName("copy"), "renamed"));
    EXPECT_EQ(cache->held("renamed"), text("the copy"));
    EXPECT_EQ(cache->held("copy"), std::nullopt);
    // Renaming a file that is gone, or a stray file, returns false, and the stray file stays where
    // it was.
    EXPECT_FALSE(cache->renameHeld(MailCache::heldFileName("copy"), "again")) << "gone";
    EXPECT_FALSE(cache->renameHeld("notes.txt", "taken"));
    EXPECT_TRUE(fs::exists(held / "notes.txt"));

    // A folder that does not list is told apart from an empty one.
    fs::remove_all(held);
    // A regular file standing where the folder should be cannot be listed, so heldFiles returns
    // nullopt.
    std::ofstream(held) << "not a folder";
    EXPECT_EQ(cache->heldFiles(), std::nullopt);
}

// The room a held item is written for is asked of the file system first.
TEST_F(MailCacheTest, RoomForAHeldItemIsWhatTheFileSystemSays) {
    auto cache = makeCache();
    // The check works before the account folder exists.
    EXPECT_TRUE(cache->hasRoomFor(1000)) << "before its folder exists";
    // Half the largest uint64 is about 9.2e18 bytes, far more free space than the file system
    // reports.
    EXPECT_FALSE(cache->hasRoomFor(std::numeric_limits<std::uint64_t>::max() / 2));
}

// Work still in flight for a removed account writes no file under its folder.
TEST_F(MailCacheTest, AClosedCacheWritesNothing) {
    auto cache = makeCache();
    cache->storeMessage("kept", Bytes(3, 1));
    // After close, every call below must leave the disk alone, so the removed folder stays gone.
    cache->close();
    fs::remove_all(accountDir());
    cache->storeMessage("m", Bytes(3, 1));
    cache->storeSnapshot("s", Bytes(3, 2));
    cache->removeMessage("kept");
    cache->removeAll();
    EXPECT_FALSE(fs::exists(accountDir()));
    // Reads after close give nullopt as well.
    EXPECT_EQ(cache->message("m"), std::nullopt);
}

// Another cache over the same folder (a second process, say) reads only whole
// files while one replaces a message over and over.
TEST_F(MailCacheTest, ReplacementIsAtomic) {
    auto writer = makeCache();
    auto reader = makeCache();
    // The two sizes differ by 4096 bytes and the contents by letter, so a mix of old and new, a
    // short read or a missing file each count as torn.
    const Bytes first(1 << 20, 'A');
    const Bytes second((1 << 20) + 4096, 'B');
    // The key exists before the reader starts, so a nullopt read means a moment when no file was
    // there.
    writer->storeMessage("k", first);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread readerThread([&] {
        while (!done) {
            const auto got = reader->message("k");
            if (!got || (*got != first && *got != second)) {
                ++torn;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 40; ++i) {
        // The writer alternates, starting with second, for 40 replacements while the reader runs.
        writer->storeMessage("k", i % 2 ? first : second);
    }
    done = true;
    readerThread.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    // No temporary file is left behind.
    EXPECT_EQ(filesIn(accountDir() / "messages").size(), 1u);
}

// Files this process writes may not grow past 4 KiB while it lives; writing
// past that fails (the signal is ignored), as a full disk would.
class SmallFileLimit {
public:
    // The SIGXFSZ handler is set to ignore before the limit drops, so an oversize write fails with
    // an error instead of ending the process.
    SmallFileLimit() {
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            throw std::runtime_error("no file size limit to read");
        }
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes; the hard limit is copied from the previous setting, so the
        // old limit can be restored.
        rlimit small = previous_;
        small.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
            throw std::runtime_error("the file size limit could not be set");
        }
    }
    // The limit is restored before the handler, so the signal's default action is back only once
    // writes can no longer exceed the cap.
    ~SmallFileLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Copying is deleted because each copy's destructor would restore the limits again.
    SmallFileLimit(const SmallFileLimit&) = delete;
    SmallFileLimit& operator=(const SmallFileLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// A write that fails half-way (here: the file size limit) leaves the old file
// and the total as they were.
TEST_F(MailCacheTest, AFailedWriteKeepsTheOldMessage) {
    auto cache = makeCache();
    cache->storeMessage("k", Bytes(100, 'o'));
    const auto totalBefore = cache->messageBytes();

    {
        const SmallFileLimit limit;
        // A 10000-byte message seals to more than 4096 bytes and fails partway, and the snapshot
        // write fails the same way.
        cache->storeMessage("k", Bytes(10000, 'n'));
        cache->storeSnapshot("s", Bytes(10000, 'n'));
    }

    EXPECT_EQ(cache->message("k"), Bytes(100, 'o'));
    EXPECT_EQ(cache->messageBytes(), totalBefore);
    EXPECT_EQ(cache->snapshot("s"), std::nullopt);
    EXPECT_EQ(filesIn(accountDir() / "messages").size(), 1u);
    // No snapshot file or temporary file is left in the account folder.
    EXPECT_EQ(filesIn(accountDir()).size(), 1u); // just "messages"
}

// A held item is the only copy of what it holds: a replacement that fails
// half-way says so and leaves the old one whole, with no stray file beside it.
TEST_F(MailCacheTest, AFailedHeldWriteKeepsTheOldItemAndSaysSo) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->storeHeld("index", Bytes(100, 'o')));

    bool replaced = true;
    bool added = true;
    {
        const SmallFileLimit limit;
        // Both the replacement and the new item fail and report false.
        replaced = cache->storeHeld("index", Bytes(10000, 'n'));
        added = cache->storeHeld("copy", Bytes(10000, 'n'));
    }

    EXPECT_FALSE(replaced);
    EXPECT_FALSE(added);
    // A fresh instance reads the old 100 bytes from disk, independent of this instance's state.
    EXPECT_EQ(makeCache()->held("index"), Bytes(100, 'o'));
    EXPECT_EQ(cache->held("copy"), std::nullopt);
    EXPECT_EQ(filesIn(accountDir() / "held").size(), 1u);
    // With the limit restored, the replacement succeeds and still leaves one file.
    EXPECT_TRUE(cache->storeHeld("index", Bytes(200, 'n')));
    EXPECT_EQ(makeCache()->held("index"), Bytes(200, 'n'));
    EXPECT_EQ(filesIn(accountDir() / "held").size(), 1u);
}

TEST_F(MailCacheTest, ConcurrentCallersSeeAConsistentCache) {
    auto cache = makeCache(1'000'000);
    std::vector<std::thread> threads;
    // Four threads each store 25 distinct keys and read them back, while rewriting their own
    // snapshots.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string key = "t" + std::to_string(t) + ":" + std::to_string(i);
                cache->storeMessage(key, Bytes(100 + i, static_cast<std::uint8_t>(t)));
                EXPECT_EQ(cache->message(key), Bytes(100 + i, static_cast<std::uint8_t>(t)));
                cache->storeSnapshot("t" + std::to_string(t), Bytes(10, 1));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Each message seals to 100+i+28 bytes. Over i = 0..24 that is 4 × (25×128 + 300) = 14000,
    // well under the 1'000'000 limit, so nothing is evicted.
    std::uint64_t expected = 0;
    for (int i = 0; i < 25; ++i) {
        expected += 4 * (100 + i + 28);
    }
    EXPECT_EQ(cache->messageBytes(), expected);
    // A new instance that recounts the folder must agree with the total kept in memory.
    EXPECT_EQ(makeCache()->messageBytes(), expected);
}

// Sets or unsets an environment variable for a scope, then restores its old value, or its absence,
// on destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because setenv may change the storage that getenv's pointer
        // refers to.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(MailCacheRootTest, FollowsTheXDGCacheFolder) {
    struct Case {
        const char* cacheHome;
        const char* expected;
    };
    // Only an absolute XDG_CACHE_HOME is used; unset, empty and relative values all fall back to
    // .cache under HOME.
    const Case cases[] = {
        {"/data/cache", "/data/cache/Quillpost"},
        {nullptr, "/home/someone/.cache/Quillpost"},
        {"", "/home/someone/.cache/Quillpost"},
        // A relative value is invalid and ignored.
        {"relative/cache", "/home/someone/.cache/Quillpost"},
    };
    // HOME is fixed for the whole test, so the fallback path is known.
    ScopedEnv home("HOME", "/home/someone");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cacheHome ? c.cacheHome : "(unset)");
        // Created for each case and destroyed at the end of the iteration, which restores the
        // variable before the next case.
        ScopedEnv cacheHome("XDG_CACHE_HOME", c.cacheHome);
        EXPECT_EQ(MailCache::defaultRoot(), fs::path(c.expected));
    }
    const auto id = UUID::fromString("0f4c2d1e-7a1b-4c3d-9e8f-1a2b3c4d5e6f");
    ASSERT_TRUE(id);
    // The folder name is the UUID in upper case, even though the input was lower case.
    EXPECT_EQ(MailCache::accountDirectory("/r/Quillpost", *id),
              fs::path("/r/Quillpost/0F4C2D1E-7A1B-4C3D-9E8F-1A2B3C4D5E6F"));
}

} // namespace
} // namespace qp
