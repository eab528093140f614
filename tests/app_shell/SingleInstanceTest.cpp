/*
 * Checks SingleInstance's Unix socket under XDG_RUNTIME_DIR. The first start becomes primary with
 * an owner-only socket, and a second launch of the app binary hands over, raising showRequested,
 * and exits 0. A stale socket file is replaced, and stop() frees the path for a new instance. The
 * fixture points the runtime directory at a fresh temporary folder, so every path the tests build
 * lands there.
 */
#include "app/shell/SingleInstance.hpp"

#include "app/model/BuildSettings.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qp {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        // Owner-only permissions on the temporary folder, and the variable set before any instance
        // is made, so defaultSocketPath resolves inside it.
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.path().string()));
    }
    // The bundle ID from the build settings: the second test expects the launched binary to reach
    // the same socket name.
    QString appID() const { return QString::fromStdString(BuildSettings::fromBuild().bundleID()); }

    test::TempDir folder;
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverAndExits) {
    SingleInstance first(SingleInstance::defaultSocketPath(appID()));
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    EXPECT_TRUE(first.socketPath().startsWith(QString::fromStdString(folder.path().string())));
    // Only its user can reach the socket.
    struct stat info {};
    ASSERT_EQ(::stat(first.socketPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // No group or other permission bits may be set on the socket.
    EXPECT_EQ(info.st_mode & (S_IRWXG | S_IRWXO), 0U);

    QSignalSpy shown(&first, &SingleInstance::showRequested);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child inherits the environment, including the XDG_RUNTIME_DIR set above, so it finds the
    // first instance's socket.
    second.start(QStringLiteral(QP_QUILLPOST_BINARY), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The first instance answers from its event loop while the second waits.
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(first.isListening());
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
    const QString path = SingleInstance::defaultSocketPath(appID());
    // A socket file nobody listens on, as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    // The address was zeroed and the path must be shorter than sun_path, so it stays
    // null-terminated.
    ASSERT_LT(static_cast<std::size_t>(bytes.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    SingleInstance instance(path);
    EXPECT_EQ(instance.start(), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.isListening());
}

TEST_F(SingleInstanceTest, AnInstanceStoppedForARelaunchFreesTheName) {
    const QString path = SingleInstance::defaultSocketPath(appID());
    {
        SingleInstance first(path);
        ASSERT_EQ(first.start(), SingleInstance::Role::primary);
        // After stop(), a new instance on the same path becomes primary again.
        first.stop();
        EXPECT_FALSE(first.isListening());
        SingleInstance next(path);
        EXPECT_EQ(next.start(), SingleInstance::Role::primary);
    }
    // The default path is the runtime directory plus the ID and ".socket".
    EXPECT_EQ(SingleInstance::defaultSocketPath(QStringLiteral("org.example.App")),
              QString::fromStdString((folder.path() / "org.example.App.socket").string()));
}

} // namespace
} // namespace qp
