#include "DovecotWindowServices.hpp"
#include "app/model/Preferences.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "model/AccountStore.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/DovecotServer.hpp"
#include "support/ScreenshotCheck.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"
#include "support/WindowWait.hpp"

#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

std::string message(int index) {
    return "From: Sender <sender@example.test>\r\nTo: alice@example.test\r\nSubject: Message " +
           std::to_string(index) + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <w" +
           std::to_string(index) + "@example.test>\r\n\r\nBody.\r\n";
}

TEST(MainWindowDovecot, TheWindowRefreshesAndInboxShowsTheServersUnreadCount) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 3; ++i) {
        server.save("INBOX", message(i));
    }
    server.addFlags("INBOX", 1, "\\Seen");

    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    QuillpostApp app(std::move(services));
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    SidebarModel& rows = *window->content()->sidebar()->rows();
    ASSERT_EQ(rows.rowCount(), 1);
    const QModelIndex inbox = rows.index(0, 0, rows.index(0, 0));
    ASSERT_EQ(inbox.data().toString(), QStringLiteral("Inbox"));
    // The first refresh reaches Dovecot: two of the three are unread.
    EXPECT_TRUE(
        waitUntil([&] { return inbox.data(SidebarModel::BadgeRole).toLongLong() == 2; }, 30000))
        << server.log();
    EXPECT_TRUE(app.model().needsReauth().empty());
    EXPECT_FALSE(app.model().errorMessage()) << *app.model().errorMessage();

    app.model().preferences().setValue(QStringLiteral("refreshMinutes"), 0);
    app.model().startRefreshLoop();
    EXPECT_TRUE(waitUntil(
        [&] { return app.model().runningTasks() == 0 && !app.model().isLoading(); }, 30000));
}

// The real window over a real Dovecot, a message selected, at the standard
// and a large text size: the pictures are kept for eyes.
TEST(MainWindowDovecot, ScreenshotsWithASelectedMessage) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 6; ++i) {
        server.save("INBOX", message(i));
    }
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);

    QuillpostApp app(std::move(services));
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitExposed(*window, 5000));
    ASSERT_TRUE(waitUntil([&] { return app.model().messages().size() == 6; }, 30000))
        << server.log();
    app.model().setSelection({app.model().messages()[1].id});
    for (double size : {13.0, 20.0}) {
        app.model().preferences().setValue(QStringLiteral("textSize"), size);
        shootWindow(*window, QStringLiteral("main-selected-%1").arg(size),
                    QStringLiteral(QP_SCREENSHOT_DIR));
    }
    EXPECT_FALSE(app.model().errorMessage());
    EXPECT_TRUE(waitUntil(
        [&] { return app.model().runningTasks() == 0 && !app.model().isLoading(); }, 30000));
}

TEST(MainWindowDovecot, AFolderUnderAParentThatCannotBeSelectedNeverSitsUnderANeighbour) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    // Only the child is made: the server lists its parent as one that
    // cannot be selected.
    server.createMailbox(server.prefix() + "Projects" + server.separator() + "Falcon");
    server.createMailbox(server.prefix() + "Trash");
    TempDir folder;
    QuillpostApp app(servicesFor(server, certificates, folder));
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    SidebarModel& rows = *window->content()->sidebar()->rows();
    const QModelIndex section = rows.index(0, 0);
    const auto falcon = [&]() -> QModelIndex {
        for (int row = 0; row < rows.rowCount(section); ++row) {
            if (rows.index(row, 0, section).data().toString().endsWith(QStringLiteral("Falcon"))) {
                return rows.index(row, 0, section);
            }
        }
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return falcon().isValid(); }, 30000)) << server.log();
    const QModelIndex child = falcon();
    const MailLabel* label = rows.labelAt(child);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->path, "Projects/Falcon");
    const int depth = child.data(SidebarModel::DepthRole).toInt();
    if (depth == 0) {
        EXPECT_EQ(child.data().toString(), QStringLiteral("Projects/Falcon"));
    } else {
        // Under a row of its real parent, never under Trash.
        const QModelIndex above = rows.index(child.row() - 1, 0, section);
        ASSERT_NE(rows.labelAt(above), nullptr) << above.data().toString().toStdString();
        EXPECT_EQ(rows.labelAt(above)->path, "Projects");
    }
    EXPECT_TRUE(rows.flags(child) & Qt::ItemIsSelectable);
    EXPECT_TRUE(waitUntil(
        [&] { return app.model().runningTasks() == 0 && !app.model().isLoading(); }, 30000));
}

} // namespace
} // namespace qp::test
