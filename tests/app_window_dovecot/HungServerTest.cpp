// One account's server hangs (accepts, never answers) while another answers,
// with the real window, reader and keyring against a real Dovecot, the hung
// one behind the switchable proxy and its connections given up after a few
// seconds of silence: the hung account's note stays while its server keeps
// silent, across clicks and past calls that give up on it, so the other
// account's rows stay where the pointer aims; and a message it has not
// stored says in the reader that the server has not answered, then shows
// once the server is back. Screenshots are kept for eyes.
#include "DovecotWindowServices.hpp"
#include "WindowTyping.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/reader/ReaderText.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/table/EmptyStateView.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarDelegate.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/ScreenshotCheck.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

constexpr int kMessages = 30;
// How long a connection step of the test's accounts may go without a byte:
// short, so that calls give up on the hung server within the test, and
// still far above what the real server takes on a loaded machine.
constexpr std::chrono::seconds kIdleTimeout{5};

std::string message(int index) {
    const std::string n = std::to_string(index);
    return "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\nSubject: Hung " + n +
           "\r\nDate: Mon, 14 Dec 2026 10:" + (index < 10 ? "0" : "") + n +
           ":00 +0000\r\nMessage-ID: <hung" + n + "@example.test>\r\n\r\nBody of hung " + n +
           ".\r\n";
}

TEST(HungServer, TheNoteStaysWhileTheServerKeepsSilentAndTheReaderSaysSo) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= kMessages; ++i) {
        server.save("INBOX", message(i));
    }
    LoopbackProxy proxy(server.tlsPort());
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    services.providers = std::make_shared<DovecotProviderFactory>(
        certificates.caCertificate().string(), kIdleTimeout);
    // The hung account first, so that its note's lines sit above the other's
    // rows; both on the same mailbox, the first through the proxy.
    Account hung = AccountStore::decode(services.preferences->accountsData().toStdString()).front();
    hung.server->imapPort = proxy.port();
    hung.nickname = "Hung";
    Account steady = hung;
    steady.id = UUID::random();
    steady.server->imapPort = server.tlsPort();
    steady.nickname = "Steady";
    services.secrets->write(Credential::password(server.password()), steady.id);
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode({hung, steady})));

    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(waitUntil(
        [&] {
            return model.messages().size() == 25 && !model.isLoading() &&
                   model.counts().contains(steady.id) && model.counts().contains(hung.id);
        },
        30000))
        << server.log();
    const QString shots = QStringLiteral(QP_SCREENSHOT_DIR);
    SidebarView& sidebar = *window->content()->sidebar();
    QTreeView& tree = *sidebar.tree();
    SidebarModel& rows = *sidebar.rows();
    const SidebarItem hungInbox{hung.id, MailboxRef::system(Mailbox::inbox)};
    const SidebarItem steadyInbox{steady.id, MailboxRef::system(Mailbox::inbox)};
    const auto note = [&] {
        return SidebarDelegate::accountNote(rows.accountIndex(hung.id));
    };
    const auto steadyRect = [&] {
        return tree.visualRect(rows.indexOf(steadyInbox));
    };
    // A click where the row is now: the pointer's aim, as a user's.
    const auto click = [&](const SidebarItem& item) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                          tree.visualRect(rows.indexOf(item)).center());
    };

    // The server hangs; Get Mail asks it again, and after the patience the
    // account's note says it is waiting.
    proxy.set(LoopbackProxy::Mode::hang);
    type(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return note() == SidebarDelegate::waitingText; }, 10000))
        << note().toStdString();
    const QRect aimed = steadyRect();

    // From now until the server is back, at every turn of the event loop:
    // the note is the waiting note and the other account's Inbox has not
    // moved. The first break is kept.
    std::string broken;
    const auto watch = [&] {
        if (!broken.empty()) {
            return;
        }
        if (note() != SidebarDelegate::waitingText) {
            broken = "the note became \"" + note().toStdString() + "\"";
        } else if (steadyRect() != aimed) {
            broken = "the other account's Inbox moved";
        }
    };
    const auto watchUntil = [&](auto done, int limitMs) {
        const bool reached = waitUntil(
            [&] {
                watch();
                return !broken.empty() || done();
            },
            limitMs);
        return reached && broken.empty();
    };

    // A click meant for the other account's Inbox lands there; its page
    // comes from its own server.
    click(steadyInbox);
    ASSERT_EQ(model.sidebarSelection(), steadyInbox);
    EXPECT_TRUE(watchUntil(
        [&] {
            return model.messages().size() == 25 && !model.isLoading() &&
                   model.messages().front().accountID == steady.id;
        },
        30000))
        << broken;
    // Past the point where calls on the hung server give up: each gives up
    // once, tries a new connection and gives up again, and the account
    // keeps asking.
    const int tried = proxy.accepted();
    EXPECT_TRUE(watchUntil([&] { return proxy.accepted() >= tried + 3; }, 90000))
        << broken << " (" << proxy.accepted() - tried << " connections)";
    shootWindow(*window, QStringLiteral("hung-1-other-account"), shots);
    click(hungInbox);
    ASSERT_EQ(model.sidebarSelection(), hungInbox);
    // What the account stored stands in at once: it is known to wait.
    const auto storedPage = [&] {
        return model.messages().size() == 25 && model.messages().front().accountID == hung.id;
    };
    EXPECT_TRUE(watchUntil(storedPage, 1000)) << broken;
    click(steadyInbox);
    ASSERT_EQ(model.sidebarSelection(), steadyInbox);
    click(hungInbox);
    ASSERT_EQ(model.sidebarSelection(), hungInbox);
    EXPECT_TRUE(watchUntil(storedPage, 1000)) << broken;

    DetailPane& detail = *window->content()->detail();
    auto* list = qobject_cast<MessageTableView*>(detail.messageTable());
    ASSERT_NE(list, nullptr);

    // A mailbox of it never stored: the empty list says in words that the
    // server has not answered, not only a busy bar.
    const SidebarItem hungSent{hung.id, MailboxRef::system(Mailbox::sent)};
    click(hungSent);
    ASSERT_EQ(model.sidebarSelection(), hungSent);
    EmptyStateView& empty = *list->emptyState();
    EXPECT_TRUE(watchUntil(
        [&] {
            return empty.titleLabel()->isVisible() &&
                   empty.titleLabel()->text() == QStringLiteral("Waiting for the server\u2026");
        },
        10000))
        << broken << " (" << empty.titleLabel()->text().toStdString() << ")";
    EXPECT_TRUE(empty.busyIndicator()->isVisible());
    EXPECT_TRUE(empty.descriptionLabel()->isVisible());
    shootWindow(*window, QStringLiteral("hung-1b-empty-mailbox"), shots);
    click(hungInbox);
    ASSERT_EQ(model.sidebarSelection(), hungInbox);
    EXPECT_TRUE(watchUntil(storedPage, 1000)) << broken;

    // A message it has not stored, opened by the keyboard: the busy bar,
    // then after the patience the words, which stay when the read gives up
    // on the silent server.
    list->table()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return list->table()->hasFocus(); }));
    ASSERT_GE(list->tableModel()->rowIDs().size(), 3u);
    const std::string opened = list->tableModel()->rowIDs()[2];
    model.setSelection({opened});
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return detail.reader() != nullptr; }));
    auto* reader = qobject_cast<ReaderView*>(detail.reader());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->area(), ReaderView::Area::progress);
    EXPECT_FALSE(reader->waitingForServer()) << "before the patience";
    EXPECT_TRUE(watchUntil([&] { return reader->waitingForServer(); }, 10000)) << broken;
    EXPECT_TRUE(reader->waitingLabel()->isVisible());
    EXPECT_TRUE(
        reader->waitingLabel()->text().startsWith(QString::fromUtf8(ReaderText::waitingForServer)));
    EXPECT_TRUE(watchUntil([&] { return ReaderView::runningLoads() == 0; }, 90000))
        << broken << ": the read did not give up";
    EXPECT_EQ(reader->area(), ReaderView::Area::progress);
    EXPECT_TRUE(reader->waitingForServer());
    EXPECT_FALSE(reader->loadError()) << reader->loadError()->toStdString();
    shootWindow(*window, QStringLiteral("hung-2-reader-waiting"), shots);
    EXPECT_TRUE(broken.empty()) << broken;
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();

    // The server is back: the message shows and the note goes.
    proxy.set(LoopbackProxy::Mode::forward);
    EXPECT_TRUE(waitUntil([&] { return reader->area() == ReaderView::Area::body; }, 120000))
        << (reader->loadError() ? reader->loadError()->toStdString() : "still waiting");
    EXPECT_FALSE(reader->waitingForServer());
    ASSERT_TRUE(reader->parsed());
    EXPECT_EQ(reader->parsed()->subject(), model.message(opened)->subject);
    EXPECT_TRUE(waitUntil([&] { return note().isEmpty(); }, 120000)) << note().toStdString();
    shootWindow(*window, QStringLiteral("hung-3-reader-shown"), shots);
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    EXPECT_TRUE(waitUntil(
        [&] { return model.runningTasks() == 0 && ReaderView::runningLoads() == 0; }, 60000));
}

} // namespace
} // namespace qp::test
