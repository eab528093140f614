#include "app/model/PendingChanges.hpp"
#include "app/shell/QuitGuard.hpp"
#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace qp::test {
namespace {

using ::testing::HasSubstr;

// The account's IMAP and SMTP servers each behind a gate the test opens and
// shuts.
class QueuedCallsTest : public DovecotModelFixture {
protected:
    void SetUp() override {
        DovecotModelFixture::SetUp();
        imapGate = std::make_unique<LoopbackProxy>(server->tlsPort());
        SMTPTestServer::Options options;
        options.passwords[server->user()] = server->password();
        smtp = std::make_unique<SMTPTestServer>(options, &modelCertificates());
        smtpGate = std::make_unique<LoopbackProxy>(smtp->tlsPort());
        account.server->imapPort = imapGate->port();
        account.server->smtpPort = smtpGate->port();
    }

    // Turns the event loop (as the app does, without sleeping the thread)
    // until `ready` holds or the time is up.
    static bool until(const std::function<bool()>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return waitUntil(ready, limit);
    }

    ComposeDraft draft(const std::string& subject) const {
        ComposeDraft d;
        d.id = UUID::random();
        d.accountID = account.id;
        d.to = "bob@example.org";
        d.bcc = "hidden@example.org";
        d.subject = subject;
        d.body = "Hello Bob.";
        return d;
    }

    int pendingChanges() const {
        const auto all = PendingChanges::byAccount();
        const auto found = all.find(account.id);
        return found == all.end() ? 0 : found->second;
    }

    // Ends the model as the app does at exit, once its tasks are over.
    void restartModel(int pageSize) {
        TearDown();
        start(pageSize);
    }

    std::unique_ptr<LoopbackProxy> imapGate;
    std::unique_ptr<SMTPTestServer> smtp;
    std::unique_ptr<LoopbackProxy> smtpGate;
};

// While the SMTP server takes its time, the account's pages still load: the
// submission holds no call slot of the account.
TEST_F(QueuedCallsTest, ASendLeavesItsAccountsQueueFree) {
    seed(2);
    start(25);
    selectInbox();
    smtpGate->set(LoopbackProxy::Mode::hang);
    bool ended = false;
    std::exception_ptr failure;
    model->spawnTask(
        [&]() -> QCoro::Task<> {
            try {
                co_await model->send(draft("Large"), std::nullopt);
            } catch (...) {
                failure = std::current_exception();
            }
            ended = true;
        },
        false);
    ASSERT_TRUE(until([&] { return smtpGate->accepted() >= 1; }));

    server->save("INBOX", DovecotServer::message("Message 3"));
    run(model->loadPage(0, true));
    EXPECT_FALSE(ended) << "the send is still waiting for its server";
    ASSERT_FALSE(model->messages().empty());
    EXPECT_EQ(model->messages().front().subject, "Message 3");

    // The SMTP server drops the connection: that send fails, and says so.
    smtpGate->set(LoopbackProxy::Mode::forward);
    ASSERT_TRUE(until([&] { return ended; }));
    EXPECT_TRUE(failure);
    EXPECT_TRUE(smtp->messages().empty());
    EXPECT_TRUE(server->uids("Sent").empty());
}

// The message goes out while the IMAP server refuses connections: the send
// succeeds, the user is told once that it went and that its copy waits, and
// the next check files exactly one copy (with its Bcc line); the same when
// the app restarts in between.
TEST_F(QueuedCallsTest, ASentCopyWaitsForItsServerAcrossARestart) {
    seed(1);
    start(25);
    selectInbox();

    imapGate->set(LoopbackProxy::Mode::refuse);
    run(model->send(draft("Copy waits"), std::nullopt));
    ASSERT_TRUE(smtp->waitForMessages(1));
    ASSERT_TRUE(until([&] { return model->errorMessage().has_value(); }));
    EXPECT_THAT(*model->errorMessage(), HasSubstr("\u201CCopy waits\u201D was sent"));
    EXPECT_THAT(*model->errorMessage(), HasSubstr("waiting"));
    model->setErrorMessage(std::nullopt);
    EXPECT_TRUE(server->uids("Sent").empty());

    imapGate->set(LoopbackProxy::Mode::forward);
    run(model->refreshAll());
    ASSERT_TRUE(settled());
    auto sent = server->uids("Sent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(server->doveadm({"fetch", "-u", server->user(), "hdr", "mailbox", "Sent", "uid",
                                 std::to_string(sent[0])}),
                HasSubstr("Bcc: hidden@example.org"));
    EXPECT_FALSE(model->errorMessage()) << "told once";

    // Sent, then the app ends before the server is back.
    imapGate->set(LoopbackProxy::Mode::refuse);
    run(model->send(draft("Across a restart"), std::nullopt));
    ASSERT_TRUE(smtp->waitForMessages(2));
    ASSERT_TRUE(until([&] { return model->errorMessage().has_value(); }));
    restartModel(25);
    imapGate->set(LoopbackProxy::Mode::forward);
    run(model->refreshAll());
    ASSERT_TRUE(settled());
    sent = server->uids("Sent");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(server->doveadm({"fetch", "-u", server->user(), "hdr", "mailbox", "Sent", "uid",
                                 std::to_string(sent[1])}),
                HasSubstr("Subject: Across a restart"));
    EXPECT_FALSE(model->errorMessage());
}

// Whether the IMAP server refuses or accepts and never answers, the user is
// told once, as soon as the send has returned, that the message went and its
// copy waits, in a notice titled as information; the copy is counted for the
// removal question while it waits, and filed once when the server is back.
TEST_F(QueuedCallsTest, TheUserHearsTheCopyWaitsWhetherTheServerRefusesOrHangs) {
    struct Row {
        const char* name;
        LoopbackProxy::Mode mode;
    };
    const std::vector<Row> rows = {{"refused", LoopbackProxy::Mode::refuse},
                                   {"hung", LoopbackProxy::Mode::hang}};
    seed(1);
    start(25);
    selectInbox();
    std::size_t filed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string subject = std::string("Server ") + row.name;
        imapGate->set(row.mode);
        run(model->send(draft(subject), std::nullopt));
        ASSERT_TRUE(until([&] { return model->errorMessage().has_value(); },
                          AppModel::sentCopyWait + std::chrono::seconds(10)));
        EXPECT_EQ(model->errorTitle(), AppModel::noticeTitle);
        EXPECT_THAT(*model->errorMessage(), HasSubstr("\u201C" + subject + "\u201D was sent"));
        EXPECT_THAT(*model->errorMessage(), HasSubstr("waiting"));
        EXPECT_EQ(QCoro::waitFor(model->unfiledSentCopies(account.id)), 1);
        model->setErrorMessage(std::nullopt);
        EXPECT_FALSE(model->errorTitle()) << "the next alert is a failure unless it says so";

        imapGate->set(LoopbackProxy::Mode::forward);
        run(model->refreshAll());
        ASSERT_TRUE(until([&] { return server->uids("Sent").size() == filed + 1; }));
        ++filed;
        ASSERT_TRUE(settled());
        EXPECT_EQ(QCoro::waitFor(model->unfiledSentCopies(account.id)), 0);
        EXPECT_FALSE(model->errorMessage()) << "told once: " << *model->errorMessage();
    }
}

// A copy the disk does not take (here the account's folder for held items is
// a file) lives only in memory: it counts as a change for the quit question
// until the server takes it.
TEST_F(QueuedCallsTest, ACopyKeptOnlyInMemoryCountsForTheQuitQuestion) {
    seed(1);
    start(25);
    selectInbox();
    // Once the cache is made (a new cache key clears its folder).
    const auto accountFolder = folder.path() / "cache" / account.id.text();
    ASSERT_TRUE(std::filesystem::is_directory(accountFolder));
    std::ofstream(accountFolder / "held") << "not a folder";

    imapGate->set(LoopbackProxy::Mode::refuse);
    run(model->send(draft("Only in memory"), std::nullopt));
    ASSERT_TRUE(smtp->waitForMessages(1));
    ASSERT_TRUE(until([&] { return model->errorMessage().has_value(); }));
    model->setErrorMessage(std::nullopt);
    EXPECT_EQ(model->pendingChanges()[account.id], 1);
    EXPECT_EQ(QCoro::waitFor(model->unfiledSentCopies(account.id)), 1);
    EXPECT_EQ(QuitGuard::questionText(model->pendingChanges(), model->accounts()).toStdString(),
              "1 change to " + server->user() + " hasn\u2019t reached the server. Quit anyway?");

    imapGate->set(LoopbackProxy::Mode::forward);
    run(model->refreshAll());
    ASSERT_TRUE(until([&] { return server->uids("Sent").size() == 1; }));
    EXPECT_TRUE(until([&] { return model->pendingChanges().empty(); }));
}

// Quitting with the account's server hanging and three stars queued: after
// the grace the real question names the three changes, Wait (the default)
// keeps everything running until the stars reach the server once it is back,
// and then quits. A healthy account quits at once.
TEST_F(QueuedCallsTest, AQuitWithChangesQueuedAsksAndWaitQuitsOnceTheyHaveGone) {
    seed(3);
    start(25);
    selectInbox();
    ASSERT_EQ(model->messages().size(), 3u);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillpost"));
    window.resize(720, 480);
    window.show();
    int quits = 0;
    QuitGuard::Hooks hooks;
    hooks.pending = [] {
        return PendingChanges::byAccount();
    };
    hooks.accounts = [this] {
        return model->accounts();
    };
    hooks.quit = [&] {
        ++quits;
    };
    hooks.window = [&] {
        return &window;
    };
    QuitGuard guard(hooks);

    guard.request();
    EXPECT_EQ(quits, 1) << "nothing queued: at once";
    EXPECT_FALSE(guard.question());

    imapGate->set(LoopbackProxy::Mode::hang);
    const auto rows = model->messages();
    for (const auto& row : rows) {
        model->toggleStar({row});
    }
    ASSERT_TRUE(until([&] { return pendingChanges() == 3; }));
    guard.request();
    EXPECT_TRUE(guard.waiting());
    ASSERT_TRUE(until([&] { return guard.question() != nullptr; }, std::chrono::seconds(10)));
    QMessageBox* question = guard.question();
    EXPECT_EQ(question->text().toStdString(),
              "3 changes to " + server->user() + " haven\u2019t reached the server. Quit anyway?");
    ASSERT_TRUE(question->defaultButton());
    EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Wait"));
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(quits, 1);
    if (const QString dir = qEnvironmentVariable("QP_SCREENSHOT_DIR"); !dir.isEmpty()) {
        question->grab().save(dir + QStringLiteral("/quit-question.png"));
        window.grab().save(dir + QStringLiteral("/quit-question-window.png"));
    }

    // Return presses Wait.
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return guard.question() == nullptr; }));
    EXPECT_EQ(guard.stage(), QuitGuard::Stage::afterWait);
    EXPECT_EQ(quits, 1);

    imapGate->set(LoopbackProxy::Mode::forward);
    ASSERT_TRUE(until([&] { return pendingChanges() == 0; }, std::chrono::seconds(60)));
    for (const auto uid : server->uids("INBOX")) {
        EXPECT_THAT(server->flags("INBOX", uid), HasSubstr("\\Flagged")) << uid;
    }
    EXPECT_TRUE(until([&] { return quits == 2; })) << "the changes went: the quit follows";
    EXPECT_EQ(guard.stage(), QuitGuard::Stage::idle);
    EXPECT_FALSE(model->errorMessage());
}

} // namespace
} // namespace qp::test
