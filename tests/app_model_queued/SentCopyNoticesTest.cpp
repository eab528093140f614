// What the user hears of held Sent copies that no action of theirs is filing
// just then, against a real Dovecot (with its quota plugin), a real SMTP
// server and the real keyring: told beside the work, never in an alert that
// takes the keyboard, and once; a send's own refused copy keeps its alert.
#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"

#include <filesystem>
#include <gmock/gmock.h>

namespace qp::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SentCopyNoticesTest : public DovecotModelFixture {
protected:
    void SetUp() override {
        DovecotModelFixture::SetUp();
        imapGate = std::make_unique<LoopbackProxy>(server->tlsPort());
        SMTPTestServer::Options options;
        options.passwords[server->user()] = server->password();
        smtp = std::make_unique<SMTPTestServer>(options, &modelCertificates());
        account.server->imapPort = imapGate->port();
        account.server->smtpPort = smtp->tlsPort();
    }

    ComposeDraft draft(const std::string& subject) const {
        ComposeDraft d;
        d.id = UUID::random();
        d.accountID = account.id;
        d.to = "bob@example.org";
        d.subject = subject;
        d.body = "Hello Bob.";
        return d;
    }

    // Sends while the IMAP server refuses connections: the copy is held, and
    // the send's alert says it waits.
    void sendWhileOffline(const std::string& subject) {
        imapGate->set(LoopbackProxy::Mode::refuse);
        run(model->send(draft(subject), std::nullopt));
        ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
        EXPECT_THAT(*model->errorMessage(), HasSubstr("waiting"));
        model->setErrorMessage(std::nullopt);
    }

    // Ends the model as the app does at exit. The run is over once its
    // provider is gone too (a send's wait for its copy may hold it a moment
    // longer), as it is when the process ends.
    void endRun() {
        std::weak_ptr<MailProvider> provider;
        if (const auto found = model->providers().find(account.id);
            found != model->providers().end()) {
            provider = found->second;
        }
        TearDown();
        ASSERT_TRUE(waitUntil([&] { return provider.expired(); }));
    }

    // Ends the run and starts the next on the inbox with the IMAP server
    // reachable.
    void nextStart() {
        endRun();
        imapGate->set(LoopbackProxy::Mode::forward);
        start(25);
        selectInbox();
    }

    int unfiled() { return QCoro::waitFor(model->unfiledSentCopies(account.id)); }

    std::unique_ptr<LoopbackProxy> imapGate;
    std::unique_ptr<SMTPTestServer> smtp;
};

// The keyring has lost the account's cache key (a reset keyring, a home
// folder moved to a new computer) while Sent copies are held: the next start
// makes a new key and clears the folder as before, and says, beside the
// work and once, how many sent messages will have no Sent copy.
TEST_F(SentCopyNoticesTest, ANewCacheKeyTellsOnceHowManyHeldCopiesAreLost) {
    struct Row {
        std::vector<std::string> held;
        std::string told;
        std::string wentOut;
    };
    const std::vector<Row> rows = {
        {{"Held one"},
         "1 sent message will have no copy in the Sent folder: its copy was",
         "The message itself went out."},
        {{"Held two", "Held three"},
         "2 sent messages will have no copy in the Sent folder: their copies were",
         "The messages themselves went out."},
    };
    seed(1);
    start(25);
    selectInbox();
    EXPECT_FALSE(model->backgroundNotice()) << "a new key over a folder that held nothing";
    std::size_t submitted = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.told);
        for (const std::string& subject : row.held) {
            sendWhileOffline(subject);
        }
        submitted += row.held.size();
        ASSERT_TRUE(smtp->waitForMessages(submitted));
        ASSERT_EQ(unfiled(), static_cast<int>(row.held.size()));
        endRun();
        KeychainStore(KeychainStore::cacheKeysService("")).remove(account.id);

        imapGate->set(LoopbackProxy::Mode::forward);
        start(25);
        selectInbox();
        ASSERT_TRUE(model->backgroundNotice());
        const std::string& notice = *model->backgroundNotice();
        EXPECT_THAT(notice, HasSubstr(row.told));
        EXPECT_THAT(notice, HasSubstr("for " + server->user()));
        EXPECT_THAT(notice, HasSubstr("can\u2019t be opened without the old key"));
        EXPECT_THAT(notice, HasSubstr(row.wentOut));
        EXPECT_FALSE(model->errorMessage()) << "nothing took the keyboard";
        EXPECT_EQ(unfiled(), 0);
        EXPECT_TRUE(server->uids("Sent").empty());

        // Once: the next start has the new key.
        model->setBackgroundNotice(std::nullopt);
        nextStart();
        EXPECT_FALSE(model->backgroundNotice());
        EXPECT_FALSE(model->errorMessage());
    }
}

// A stored cache key of the wrong length gives the account no cache, so its
// provider opens none of the copies held from an earlier run. Removing the
// account still deletes their files: the count its question shows must
// include them, also beside a copy this run could only keep in memory.
TEST_F(SentCopyNoticesTest, CopiesNoKeyOpensAreCountedBeforeTheAccountGoes) {
    seed(1);
    start(25);
    selectInbox();
    sendWhileOffline("Held before");
    ASSERT_TRUE(smtp->waitForMessages(1));
    ASSERT_EQ(unfiled(), 1);
    endRun();
    const std::vector<std::uint8_t> shortKey(16, 0x5a);
    KeychainStore(KeychainStore::cacheKeysService("")).writeData(shortKey, account.id);

    imapGate->set(LoopbackProxy::Mode::forward);
    start(25);
    selectInbox();
    EXPECT_EQ(unfiled(), 1) << "the copy sealed on disk";
    sendWhileOffline("Held now");
    ASSERT_TRUE(smtp->waitForMessages(2));
    EXPECT_EQ(unfiled(), 2) << "the copy on disk and the one held in memory";
    EXPECT_FALSE(model->backgroundNotice()) << "nothing was cleared";
}

// Over quota (Dovecot answers APPEND with NO [OVERQUOTA]). A copy that waited
// and is refused at the next start is told beside the work, with the
// server's text whole, and not again at the start after, where the refusal
// is the same. A message the user sends then gets the alert for its own
// refused copy. Once there is room, the next start files each copy once.
class OverQuotaTest : public SentCopyNoticesTest {
protected:
    OverQuotaTest() { serverOptions.imapQuota = "1k"; }

    // Past the quota: stored by doveadm, which the quota does not hold.
    void fillPastTheQuota() {
        server->save("INBOX", DovecotServer::message("Large", std::string(4000, 'x') + "\r\n"));
    }
};

TEST_F(OverQuotaTest, ARefusalAtStartIsToldBesideTheWorkOnceAndASendsInItsAlert) {
    fillPastTheQuota();
    start(25);
    selectInbox();
    sendWhileOffline("Waited first");

    nextStart();
    ASSERT_TRUE(waitUntil([&] { return model->backgroundNotice().has_value(); }));
    const std::string notice = *model->backgroundNotice();
    EXPECT_THAT(notice,
                HasSubstr("\u201CWaited first\u201D was sent, but the server of " + server->user() +
                          " refused its copy for the Sent folder: [OVERQUOTA] Quota "
                          "exceeded (mailbox for user is full)"));
    EXPECT_THAT(notice, Not(HasSubstr(" .")));
    EXPECT_FALSE(model->errorMessage()) << "nothing took the keyboard";
    EXPECT_EQ(unfiled(), 1);

    // The next start tries it again; the server says the same: no word.
    model->setBackgroundNotice(std::nullopt);
    nextStart();
    EXPECT_FALSE(model->backgroundNotice());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(unfiled(), 1);
    EXPECT_TRUE(server->uids("Sent").empty());

    // What the user does now: the send's own refused copy, in its alert.
    run(model->send(draft("Sent today"), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorTitle(), AppModel::noticeTitle);
    EXPECT_THAT(*model->errorMessage(),
                HasSubstr("\u201CSent today\u201D was sent, but the server of " + server->user() +
                          " refused its copy for the Sent folder: [OVERQUOTA] Quota exceeded "
                          "(mailbox for user is full)"));
    EXPECT_THAT(*model->errorMessage(), Not(HasSubstr("Waited first")));
    EXPECT_FALSE(model->backgroundNotice());
    model->setErrorMessage(std::nullopt);
    EXPECT_EQ(unfiled(), 2);

    // Room again: the next start files both, once each.
    server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "all"});
    nextStart();
    ASSERT_TRUE(waitUntil([&] { return unfiled() == 0; }));
    EXPECT_EQ(server->uids("Sent").size(), 2u);
    EXPECT_FALSE(model->backgroundNotice());
    EXPECT_FALSE(model->errorMessage());
}

// The account whose copy the server refuses is not the one on screen: its
// copy is tried when the start reads its folders and counts, and no page of
// it loads. The refusal is still told then, in the band: it is heard of once,
// so it must not wait for a page the user may never open in this run.
TEST_F(OverQuotaTest, ARefusalOfAnAccountNotOnScreenIsToldAtTheStart) {
    fillPastTheQuota();
    start(25);
    selectInbox();
    sendWhileOffline("Waited first");
    endRun();

    accountsBefore = {
        Account(UUID::random(), ProviderKind::imap, account.email, std::nullopt, *account.server)};
    imapGate->set(LoopbackProxy::Mode::forward);
    start(25);
    ASSERT_EQ(model->sidebarSelection()->accountID, accountsBefore.front().id);
    // What the window does when it first shows.
    run(model->refreshAll(AppModel::ErrorSource::background));
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 30000));
    ASSERT_TRUE(model->backgroundNotice());
    EXPECT_THAT(*model->backgroundNotice(),
                HasSubstr("\u201CWaited first\u201D was sent, but the server of " + server->user() +
                          " refused its copy for the Sent folder: [OVERQUOTA]"));
    EXPECT_FALSE(model->errorMessage()) << "nothing took the keyboard";
    EXPECT_EQ(unfiled(), 1);
}

} // namespace
} // namespace qp::test
