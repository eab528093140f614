// The store of Sent copies not yet filed: what is due when, what survives a
// restart, and what the user is told.
#include "imapprovider/SentCopies.hpp"

#include "storage/AESGCMCipher.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string kCopy = "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nFrom: a@example.test\r\n"
                          "Message-ID: <1f2e@example.test>\r\nSubject: Hi\r\n\r\n"
                          "Message-ID: <not-this@example.test>\r\n";

// The copy's bytes when they read, else none.
std::optional<std::string> bytesOf(SentCopies& copies, const std::string& id) {
    auto read = copies.bytes(id);
    if (read.result != SentCopies::ReadResult::present) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

class SentCopiesTest : public ::testing::Test {
protected:
    std::shared_ptr<MailCache> cache(std::uint8_t key = 3) const {
        return std::make_shared<MailCache>(
            folder.path() / "account",
            std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, key)));
    }
    // Where the copy's sealed file lies.
    std::filesystem::path copyFile(const std::string& id) const {
        return folder.path() / "account" / "held" /
               MailCache::fileName("held:imap-sent-copy:" + id);
    }
    test::TempDir folder;
};

namespace fs = std::filesystem;

void replaceWith(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `check` in a child process (for a limit the test must not put on
// itself) and gives its exit code.
int inChild(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(SentCopiesTest, MessageIDIsReadFromTheHeaderBlockOnly) {
    EXPECT_EQ(SentCopies::messageIDOf(kCopy), "<1f2e@example.test>");
    EXPECT_EQ(SentCopies::messageIDOf("message-id:\t<x@y>\r\n\r\n"), "<x@y>");
    EXPECT_EQ(SentCopies::messageIDOf("Subject: a\r\n\r\nMessage-ID: <x@y>\r\n"), "");
    EXPECT_EQ(SentCopies::messageIDOf(""), "");
}

// Kept across a restart with what was learnt about it; a refused copy is due
// once per run; the user hears of each state once.
TEST_F(SentCopiesTest, CopiesOutliveARestartAndRefusalsWaitForTheNextRun) {
    std::string waiting;
    std::string refused;
    {
        SentCopies copies(cache());
        waiting = copies.add("Waiting", kCopy);
        refused = copies.add("Refused", kCopy + "x");
        EXPECT_THAT(copies.takeNotices("a@example.test"), IsEmpty()) << "nothing tried yet";
        copies.attempting(waiting);
        copies.unreachable();
        copies.refused(refused, "NO [OVERQUOTA] Quota exceeded");
        ASSERT_THAT(copies.due(), SizeIs(1));
        EXPECT_EQ(copies.due()[0].id, waiting);
        const auto notices = copies.takeNotices("a@example.test");
        ASSERT_THAT(notices, SizeIs(2));
        EXPECT_THAT(notices[0], HasSubstr("\u201CWaiting\u201D was sent. Its copy"));
        EXPECT_THAT(notices[1], HasSubstr("refused its copy for the Sent folder: NO [OVERQUOTA]"));
        EXPECT_THAT(copies.takeNotices("a@example.test"), IsEmpty());
    }
    SentCopies again(cache());
    const auto due = again.due();
    ASSERT_THAT(due, SizeIs(2)) << "the refused one is tried again in the next run";
    EXPECT_TRUE(due[0].attempted);
    EXPECT_EQ(due[0].messageID, "<1f2e@example.test>");
    EXPECT_EQ(bytesOf(again, waiting), kCopy);
    EXPECT_EQ(bytesOf(again, refused), kCopy + "x");
    again.unreachable();
    EXPECT_THAT(again.takeNotices("a@example.test"), IsEmpty()) << "told in the earlier run";
    again.filed(waiting);
    again.filed(refused);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(bytesOf(again, waiting), std::nullopt);
    EXPECT_TRUE(SentCopies(cache()).empty());
}

// A refusal the user heard of is not told again, in any later run, while the
// server says the same (the same response code, or without one the same
// text whatever counts or timings it carries); another refusal is told. A
// copy told that it waits still hears of its refusal.
TEST_F(SentCopiesTest, ARefusalIsToldOnceWhileTheServerSaysTheSame) {
    struct Run {
        std::string refusal;
        bool told;
    };
    const std::vector<Run> runs = {
        {"[OVERQUOTA] Quota exceeded (mailbox for user is full) (0.097 + 0.000 + 0.096 secs).",
         true},
        {"[OVERQUOTA] Quota exceeded (mailbox for user is full) (0.004 + 0.001 secs).", false},
        {"[overquota] Storage quota exceeded", false},
        {"[TRYCREATE] No such mailbox", true},
        {"[TRYCREATE] No such mailbox", false},
        {"Mailbox full: 1024 of 1000 messages", true},
        {"Mailbox full: 1031 of 1000 messages", false},
        {"Mailbox locked", true},
        {"[ALERT] Mailbox locked", true},
        {"[ALERT] Account disabled", true},
    };
    std::string id;
    {
        SentCopies copies(cache());
        id = copies.add("Held", kCopy);
        copies.unreachable();
        ASSERT_THAT(copies.takeNotices("a@example.test"), SizeIs(1)) << "it waits";
    }
    for (const Run& run : runs) {
        SCOPED_TRACE(run.refusal);
        SentCopies copies(cache());
        ASSERT_THAT(copies.due(), SizeIs(1)) << "tried again in every run";
        copies.refused(id, run.refusal);
        const auto notices = copies.takeNotices("a@example.test");
        if (run.told) {
            ASSERT_THAT(notices, SizeIs(1));
            EXPECT_THAT(notices[0],
                        HasSubstr("refused its copy for the Sent folder: " + run.refusal + "\n"));
        } else {
            EXPECT_THAT(notices, IsEmpty());
        }
        EXPECT_THAT(copies.due(), IsEmpty()) << "not tried again in this run";
    }
    SentCopies after(cache());
    ASSERT_THAT(after.due(), SizeIs(1));
    EXPECT_TRUE(after.due()[0].told);
    EXPECT_EQ(after.due()[0].refusal, runs.back().refusal);
}

// What a new cache key would lose: the sealed copies in the folder, counted
// without a key, and neither the index nor a write under way.
TEST_F(SentCopiesTest, HeldCopyFilesAreCountedWithoutTheKeyOrTheIndex) {
    const fs::path account = folder.path() / "account";
    EXPECT_EQ(SentCopies::heldCopyFiles(account), 0) << "no folder";
    SentCopies(cache(3)).add("One", kCopy);
    SentCopies(cache(4)).add("Two", kCopy);
    EXPECT_EQ(SentCopies::heldCopyFiles(account), 2);
    replaceWith(account / "held" / MailCache::heldFileName("imap-sent-copies"), "garbage");
    replaceWith(account / "held" / (MailCache::heldFileName("imap-sent-copy:x") + ".tmp-a1b2c3"),
                "part of a copy");
    EXPECT_EQ(SentCopies::heldCopyFiles(account), 2);
}

// Two owners over one account's folder (an old provider still finishing its
// calls, and the one that replaced it): neither loses the other's copies from
// the index, and a copy one of them is filing is not the other's to file.
TEST_F(SentCopiesTest, OwnersOfOneFolderShareItsCopiesAndClaimEachOnce) {
    std::string second;
    std::string third;
    {
        SentCopies older(cache());
        SentCopies newer(cache());
        const auto first = older.add("First", kCopy);
        second = newer.add("Second", kCopy + "2");
        third = older.add("Third", kCopy + "3");
        ASSERT_THAT(newer.due(), SizeIs(3));
        {
            auto claim = newer.claim(first);
            ASSERT_TRUE(claim);
            EXPECT_FALSE(older.claim(first)) << "being filed by the other";
            EXPECT_FALSE(newer.claim(first)) << "one claim at a time";
            EXPECT_THAT(older.due(), SizeIs(2));
            older.unreachable();
            EXPECT_THAT(older.takeNotices("a@example.test"), SizeIs(2))
                << "the copy the other files is not this one's to report";
            EXPECT_THAT(newer.due(), SizeIs(3));
            newer.attempting(first);
        }
        {
            // Given up unfiled: the other takes it over with what was learnt.
            auto claim = older.claim(first);
            ASSERT_TRUE(claim);
            EXPECT_TRUE(claim.copy().attempted);
            older.filed(first);
        }
        EXPECT_FALSE(newer.claim(first)) << "filed by the other";
        EXPECT_EQ(bytesOf(newer, first), std::nullopt);
        EXPECT_EQ(bytesOf(newer, second), kCopy + "2");
    }
    // What a restart finds: every copy not filed, from both owners.
    SentCopies restarted(cache());
    const auto due = restarted.due();
    ASSERT_THAT(due, SizeIs(2));
    EXPECT_EQ(due[0].id, second);
    EXPECT_EQ(due[1].id, third);
    EXPECT_EQ(bytesOf(restarted, third), kCopy + "3");
}

// A server that drops the connection on one copy does not fail every turn:
// after the limit the copy waits for the next run, and the user is told.
TEST_F(SentCopiesTest, ACopyThatKeepsLosingTheConnectionWaitsForTheNextRun) {
    SentCopies copies(nullptr);
    const auto id = copies.add("Big", kCopy);
    for (int i = 1; i < SentCopies::appendLossLimit; ++i) {
        copies.appendLost(id);
        EXPECT_THAT(copies.due(), SizeIs(1)) << i;
    }
    copies.appendLost(id);
    EXPECT_THAT(copies.due(), IsEmpty());
    EXPECT_EQ(bytesOf(copies, id), kCopy) << "kept, in memory without a cache";
    const auto notices = copies.takeNotices("a@example.test");
    ASSERT_THAT(notices, SizeIs(1));
    EXPECT_THAT(notices[0], HasSubstr("closed the connection"));
}

// A cache that cannot write (a full disk, a folder that is not one) does not
// lose the copy: it is still filed in this run.
TEST_F(SentCopiesTest, ACopyTheCacheCannotWriteIsKeptInMemory) {
    const auto blocker = folder.path() / "blocker";
    { std::ofstream(blocker) << "not a folder"; }
    SentCopies copies(std::make_shared<MailCache>(
        blocker / "account", std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 3))));
    const auto id = copies.add("Kept", kCopy);
    ASSERT_THAT(copies.due(), SizeIs(1));
    EXPECT_EQ(bytesOf(copies, id), kCopy);
    copies.filed(id);
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(bytesOf(copies, id), std::nullopt);
}

// A copy whose file was written while the index could not be is lost by a
// quit as surely as one kept in memory: it counts until the index names it.
TEST_F(SentCopiesTest, ACopyTheIndexDoesNotNameCountsForTheQuitQuestion) {
    SentCopies copies(cache());
    const auto first = copies.add("First", kCopy);
    EXPECT_EQ(copies.inMemoryOnly(), 0);
    const fs::path index =
        folder.path() / "account" / "held" / MailCache::fileName("held:imap-sent-copies");
    ASSERT_TRUE(fs::is_regular_file(index));
    fs::remove(index);
    fs::create_directory(index);
    const auto second = copies.add("Second", kCopy + "2");
    EXPECT_TRUE(fs::is_regular_file(copyFile(second)));
    EXPECT_EQ(copies.inMemoryOnly(), 1) << "the index on the disk does not name it";
    fs::remove(index);
    copies.filed(first);
    EXPECT_EQ(copies.inMemoryOnly(), 0);
}

// A notice that arose in one owner is taken through another over the same
// folder (the app replaced the account's provider meanwhile), and only once.
TEST_F(SentCopiesTest, ANoticeIsTakenOnceThroughAnyOwnerOfTheFolder) {
    SentCopies newer(cache());
    {
        SentCopies older(cache());
        older.add("Waiting", kCopy);
        older.unreachable();
    }
    const auto notices = newer.takeNotices("a@example.test");
    ASSERT_THAT(notices, SizeIs(1));
    EXPECT_THAT(notices[0], HasSubstr("\u201CWaiting\u201D was sent. Its copy"));
    EXPECT_THAT(newer.takeNotices("a@example.test"), IsEmpty());
}

// Only a copy whose seal fails under the account's key is given up, and the
// user hears which one; a file that is missing or does not read now leaves
// the copy waiting, and it reads once the file does.
TEST_F(SentCopiesTest, OnlyACopySealedUnderAnotherKeyIsGivenUp) {
    using Result = SentCopies::ReadResult;
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> damage;
        Result read;
    };
    const std::vector<Row> rows = {
        {"missing", [](const fs::path& file) { fs::rename(file, file.string() + ".away"); },
         Result::missing},
        {"not a regular file",
         [](const fs::path& file) {
             fs::rename(file, file.string() + ".away");
             fs::create_directory(file);
         },
         Result::unreadable},
        {"ends before its seal", [](const fs::path& file) { replaceWith(file, "short"); },
         Result::unreadable},
        {"sealed under another key",
         [&](const fs::path& file) {
             // The same bytes, sealed by the cache under another key.
             const auto plain =
                 std::span(reinterpret_cast<const std::uint8_t*>(kCopy.data()), kCopy.size());
             ASSERT_TRUE(cache(9)->storeHeld("other", plain));
             fs::rename(file.parent_path() / MailCache::fileName("held:other"), file);
         },
         Result::foreign},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SentCopies copies(cache());
        const auto id = copies.add(row.name, kCopy);
        const fs::path file = copyFile(id);
        ASSERT_TRUE(fs::is_regular_file(file));
        const std::string sealed = contentsOf(file);
        row.damage(file);
        EXPECT_EQ(copies.bytes(id).result, row.read);
        EXPECT_EQ(copies.count(), 1) << "a read decides nothing by itself";
        if (row.read == Result::foreign) {
            copies.lost(id);
            EXPECT_EQ(copies.count(), 0);
            EXPECT_FALSE(fs::exists(file));
            const auto notices = copies.takeNotices("a@example.test");
            ASSERT_THAT(notices, SizeIs(1));
            EXPECT_THAT(notices[0],
                        HasSubstr(std::string("\u201C") + row.name + "\u201D was sent"));
            EXPECT_THAT(notices[0], HasSubstr("is lost"));
            EXPECT_THAT(copies.takeNotices("a@example.test"), IsEmpty()) << "told once";
            continue;
        }
        EXPECT_THAT(copies.takeNotices("a@example.test"), IsEmpty());
        // The file reads again.
        fs::remove_all(file);
        replaceWith(file, sealed);
        EXPECT_EQ(bytesOf(copies, id), kCopy);
        copies.filed(id);
        EXPECT_EQ(copies.count(), 0);
    }
}

// A copy as the composer writes it, with its subject as the header holds it.
std::string composedCopy(const std::string& subjectField, const std::string& messageID) {
    return "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nFrom: a@example.test\r\nMessage-ID: " +
           messageID + "\r\nSubject: " + subjectField + "\r\n\r\nHello.\r\n";
}

// The sealed copies are the truth and the index only a help: an index that
// does not read (garbage, empty, not an index, sealed under another key) is
// written again from the copies beside it, each with the subject and
// Message-ID of its own header, looked for on the server before it is sent
// again; a copy held after the damage joins them, and every one is filed.
TEST_F(SentCopiesTest, ADamagedIndexIsWrittenAgainFromTheCopiesBesideIt) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Row> rows = {
        {"garbage",
         [](const fs::path& index) {
             replaceWith(index, std::string(300, '\x5a'));
         }},
        {"empty",
         [](const fs::path& index) {
             replaceWith(index, "");
         }},
        {"sealed, but no index",
         [&](const fs::path&) {
             const std::string text = "{\"copies\": 2}";
             ASSERT_TRUE(cache()->storeHeld(
                 "imap-sent-copies",
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
         }},
        {"sealed under another key",
         [&](const fs::path& index) {
             const std::string text = "[]";
             ASSERT_TRUE(cache(9)->storeHeld(
                 "other",
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
             fs::rename(index.parent_path() / MailCache::fileName("held:other"), index);
         }},
    };
    const std::string first = composedCopy("First", "<first@example.test>");
    const std::string second =
        composedCopy("=?UTF-8?Q?Zweite_Gr=C3=BC=C3=9Fe?=", "<second@example.test>");
    const std::string third = composedCopy("Third", "<third@example.test>");
    const fs::path held = folder.path() / "account" / "held";
    const fs::path index = held / MailCache::fileName("held:imap-sent-copies");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder.path() / "account");
        {
            SentCopies copies(cache());
            copies.add("First", first);
            copies.add("Zweite Grüße", second);
        }
        row.damage(index);
        std::vector<std::string> ids;
        {
            SentCopies after(cache());
            const auto due = after.due();
            ASSERT_THAT(due, SizeIs(2));
            std::map<std::string, SentCopies::Copy> byID;
            for (const auto& copy : due) {
                byID[copy.messageID] = copy;
                EXPECT_TRUE(copy.attempted) << "the server is asked before it is sent again";
                ids.push_back(copy.id);
            }
            EXPECT_EQ(byID["<first@example.test>"].subject, "First");
            EXPECT_EQ(byID["<second@example.test>"].subject, "Zweite Grüße");
            EXPECT_EQ(bytesOf(after, byID["<first@example.test>"].id), first);
            EXPECT_EQ(bytesOf(after, byID["<second@example.test>"].id), second);
            EXPECT_EQ(after.inMemoryOnly(), 0) << "the index names them again";
            after.add("Third", third);
        }
        SentCopies restarted(cache());
        const auto due = restarted.due();
        ASSERT_THAT(due, SizeIs(3));
        EXPECT_EQ(due[0].id, ids[0]) << "named by the index, not found again";
        EXPECT_EQ(due[1].id, ids[1]);
        EXPECT_EQ(due[2].subject, "Third");
        EXPECT_EQ(bytesOf(restarted, due[2].id), third);
        for (const auto& copy : due) {
            restarted.filed(copy.id);
        }
        EXPECT_TRUE(restarted.empty());
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(held)) {
            left.push_back(entry.path());
        }
        EXPECT_THAT(left, ::testing::ElementsAre(index)) << "only the index";
    }
}

// A copy kept in memory (no cache: its key was out of reach; a cache with no
// room) outlives the owner that kept it, when the next one shares its
// account's copies, and is sealed as soon as a cache takes it: a restart
// then finds it.
TEST_F(SentCopiesTest, ACopyKeptInMemoryIsSealedOnceACacheTakesIt) {
    struct Row {
        const char* name;
        std::shared_ptr<MailCache> before;
        std::function<void()> free;
    };
    const fs::path held = folder.path() / "account" / "held";
    const std::vector<Row> rows = {
        {"no cache, then one", nullptr,
         [] {
         }},
        {"no room, then room", cache(),
         [&] {
             fs::remove(held);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder.path() / "account");
        if (row.before) {
            fs::create_directories(held.parent_path());
            std::ofstream(held) << "no room";
        }
        const auto shared = SentCopies::share();
        std::string id;
        {
            SentCopies kept(row.before, shared);
            id = kept.add("Kept", kCopy);
            kept.keepOnDisk();
            EXPECT_EQ(SentCopies::inMemoryOnly(*shared), 1);
            kept.unreachable();
        }
        EXPECT_EQ(SentCopies::inMemoryOnly(*shared), 1) << "its owner is gone, the copy is not";
        row.free();
        SentCopies next(cache(), shared);
        EXPECT_EQ(next.count(), 1);
        EXPECT_THAT(next.takeNotices("a@example.test"), SizeIs(1));
        next.keepOnDisk();
        EXPECT_EQ(SentCopies::inMemoryOnly(*shared), 0);
        ASSERT_TRUE(fs::is_regular_file(copyFile(id)));
        SentCopies restarted(cache());
        ASSERT_THAT(restarted.due(), SizeIs(1));
        EXPECT_EQ(restarted.due()[0].id, id);
        EXPECT_EQ(bytesOf(restarted, id), kCopy);
        EXPECT_TRUE(restarted.due()[0].told) << "what was learnt goes with it";
    }
}

// With every descriptor in use, neither the index nor a copy can be read:
// nothing is given up, a copy added meanwhile joins the index once it reads,
// and both copies read when descriptors are free again.
TEST_F(SentCopiesTest, ACopyWaitsWhileNoFileDescriptorIsFree) {
    std::string first;
    { first = SentCopies(cache()).add("First", kCopy); }
    const int code = inChild([&] {
        SentCopies copies(cache());
        rlimit limits{};
        ::getrlimit(RLIMIT_NOFILE, &limits);
        const rlimit roomy = limits;
        // The lowest descriptor free is the last one allowed.
        const int lowest = ::dup(0);
        ::close(lowest);
        limits.rlim_cur = static_cast<rlim_t>(lowest);
        if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) {
            return 10;
        }
        if (copies.bytes(first).result != SentCopies::ReadResult::unreadable) {
            return 11;
        }
        const auto second = copies.add("Second", kCopy + "2");
        if (::setrlimit(RLIMIT_NOFILE, &roomy) != 0) {
            return 12;
        }
        if (copies.count() != 2 || bytesOf(copies, first) != kCopy ||
            bytesOf(copies, second) != kCopy + "2") {
            return 13;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    SentCopies after(cache());
    ASSERT_THAT(after.due(), SizeIs(1)) << "the second one was kept in memory in the child";
    EXPECT_EQ(after.due()[0].id, first);
    EXPECT_EQ(bytesOf(after, first), kCopy);
}

} // namespace
} // namespace qp
