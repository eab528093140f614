/*
 * Feeds AttachmentLoader::load lists of file URLs together with the byte count already attached,
 * and checks which files it accepts and which it names as refused against its total limit, its
 * rules on file kinds, and its MIME types. The fixture makes files in a temporary folder, sparse
 * ones for large sizes, and turns their paths into local-file URLs.
 */
#include "app/compose/AttachmentLoader.hpp"
#include "support/TempDir.hpp"

#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qp::test {
namespace {

class Attachments : public ::testing::Test {
protected:
    // A sparse file of `size` bytes (nothing is written to disk).
    QUrl sparse(const std::string& name, std::uintmax_t size) {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, size);
        return url(path);
    }
    QUrl file(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return url(path);
    }
    static QUrl url(const std::filesystem::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    TempDir folder;
};

TEST_F(Attachments, TheLimitIsExactAndCountsWhatIsAlreadyAttached) {
    // 20,000,000 bytes already attached plus 6,214,400 makes 26,214,400, which is accepted; below,
    // one byte on top of exactly `limit` is refused, so the total may reach the limit but not pass
    // it.
    auto outcome = AttachmentLoader::load({sparse("big.bin", 6'214'400)}, 20'000'000);
    ASSERT_EQ(outcome.accepted.size(), 1u);
    EXPECT_EQ(outcome.accepted[0].data.size(), 6'214'400u);
    EXPECT_TRUE(outcome.rejected.isEmpty());
    outcome = AttachmentLoader::load({file("one.txt", "x")}, AttachmentLoader::limit);
    EXPECT_TRUE(outcome.accepted.empty());
    EXPECT_EQ(outcome.rejected, QStringList{"one.txt"});
}

TEST_F(Attachments, OnlyTheFileThatBreaksTheLimitIsRefusedInOrder) {
    // Starting from 0: a.txt brings the total to 4, b.bin would make 4 + limit and is refused, and
    // c.txt still fits at 6, so one refusal does not stop the rest of the list.
    const auto outcome = AttachmentLoader::load(
        {file("a.txt", "aaaa"), sparse("b.bin", AttachmentLoader::limit), file("c.txt", "cc")}, 0);
    ASSERT_EQ(outcome.accepted.size(), 2u);
    EXPECT_EQ(outcome.accepted[0].filename, "a.txt");
    EXPECT_EQ(outcome.accepted[0].data, "aaaa");
    EXPECT_EQ(outcome.accepted[1].filename, "c.txt");
    EXPECT_NE(outcome.accepted[0].id, outcome.accepted[1].id);
    EXPECT_EQ(outcome.rejected, QStringList{"b.bin"});
}

TEST_F(Attachments, EverythingButRegularLocalFilesIsRefusedUnread) {
    std::filesystem::create_directories(folder.path() / "Folder");
    const auto fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // None of these is a regular local file: a directory, a named pipe, an https URL, a missing
    // path and a character device. Reading the pipe or /dev/zero would not end, so the test
    // finishing shows they were refused before any read; each refusal is named by its last path
    // element.
    const auto outcome = AttachmentLoader::load(
        {url(folder.path() / "Folder"), url(fifo), QUrl("https://example.com/files/report.pdf"),
         url(folder.path() / "missing.txt"), QUrl::fromLocalFile("/dev/zero")},
        0);
    EXPECT_TRUE(outcome.accepted.empty());
    EXPECT_EQ(outcome.rejected,
              (QStringList{"Folder", "pipe", "report.pdf", "missing.txt", "zero"}));
    // refusalText joins the names with ", " ahead of one fixed sentence about files and the total.
    EXPECT_EQ(AttachmentLoader::refusalText(outcome.rejected.mid(0, 2)),
              QStringLiteral("Couldn't attach Folder, pipe. Only files can be attached, up to "
                             "26.2 MB in total."));
}

TEST_F(Attachments, ASizeAttributeThatLiesCannotTakeTheTotalOverTheLimit) {
    // /proc reports size 0 for files that hold far more than 10 bytes.
    const auto outcome = AttachmentLoader::load({QUrl::fromLocalFile("/proc/self/maps")},
                                                AttachmentLoader::limit - 10);
    // Only 10 bytes of room are left, so the refusal shows the count comes from the bytes read,
    // not from the reported size of 0.
    EXPECT_TRUE(outcome.accepted.empty());
    EXPECT_EQ(outcome.rejected, QStringList{"maps"});
    // With room to spare the same kind of file is read whole.
    const auto small = AttachmentLoader::load({QUrl::fromLocalFile("/proc/self/status")}, 0);
    ASSERT_EQ(small.accepted.size(), 1u);
    EXPECT_NE(small.accepted[0].data.find("Name:"), std::string::npos);
}

TEST_F(Attachments, MimeTypesFromTheExtension) {
    const struct {
        const char* name;
        const char* mime;
    } cases[] = {
        {"report.pdf", "application/pdf"},
        {"notes.txt", "text/plain"},
        {"README", "application/octet-stream"},
        {"data.unknownextension", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttachmentLoader::mimeTypeForFileName(QString::fromUtf8(c.name)).toStdString(),
                  c.mime)
            << c.name;
        // Every file holds the same PDF-looking bytes, so the type comes from the name alone:
        // README with those bytes is still octet-stream.
        const auto outcome = AttachmentLoader::load({file(c.name, "%PDF")}, 0);
        ASSERT_EQ(outcome.accepted.size(), 1u);
        EXPECT_EQ(outcome.accepted[0].mimeType, c.mime);
    }
}

} // namespace
} // namespace qp::test
