// A Sent copy the disk did not take is kept in memory. Every way the app
// replaces the account's provider meanwhile hands it to the next provider:
// it still counts for a quit, is sealed once a cache takes it, and is filed
// exactly once, as it went out, when the server is back.
// glib before Qt: Qt defines "signals" as a macro, glib uses it as a name.
#include "keyring/KeyringCollection.hpp"
// (keep)
#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "storage/KeychainStore.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/SmallFileLimit.hpp"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>

namespace qp::test {
namespace {

using ::testing::HasSubstr;

class SentCopyRoutesTest : public DovecotModelFixture {
public:
    void SetUp() override {
        DovecotModelFixture::SetUp();
        imapGate = std::make_unique<LoopbackProxy>(server->tlsPort());
        otherGate = std::make_unique<LoopbackProxy>(server->tlsPort());
        SMTPTestServer::Options options;
        options.passwords[server->user()] = server->password();
        smtp = std::make_unique<SMTPTestServer>(options, &modelCertificates());
        smtpGate = std::make_unique<LoopbackProxy>(smtp->tlsPort());
        account.server->smtpPort = smtpGate->port();
    }

    ComposeDraft draft(const std::string& subject) const {
        ComposeDraft d;
        d.id = UUID::random();
        d.accountID = account.id;
        d.to = "bob@example.org";
        d.bcc = "hidden@example.org";
        d.subject = subject;
        // Larger than the file size limit once composed.
        for (int i = 0; i < 400; ++i) {
            d.body += "Hello Bob, line " + std::to_string(i) + ".\n";
        }
        return d;
    }

    // What a quit now would lose of the account.
    int atStake() const {
        const auto pending = model->pendingChanges();
        const auto found = pending.find(account.id);
        return found == pending.end() ? 0 : found->second;
    }

    std::size_t heldFiles() const {
        const auto held = folder.path() / "cache" / account.id.text() / "held";
        std::error_code none;
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(held, none),
                          std::filesystem::directory_iterator()));
    }

    // The Sent copy at `uid` is the message SMTP took plus its Bcc line.
    void expectFiledAsSubmitted(std::int64_t uid, const std::string& submitted) {
        auto mailProvider = QCoro::waitFor(model->provider(account.id));
        ASSERT_TRUE(mailProvider);
        std::string filed = mailProvider->rawMessage(std::to_string(uid) + ":Sent");
        const std::string bccLine = "\r\nBcc: hidden@example.org\r\n";
        const auto bcc = filed.find(bccLine);
        ASSERT_NE(bcc, std::string::npos);
        filed.erase(bcc, bccLine.size() - 2);
        EXPECT_EQ(filed, submitted);
    }

    std::unique_ptr<LoopbackProxy> imapGate;
    // Where the incoming server's settings point after they are changed.
    std::unique_ptr<LoopbackProxy> otherGate;
    std::unique_ptr<SMTPTestServer> smtp;
    std::unique_ptr<LoopbackProxy> smtpGate;
};

// The four ways the app replaces a provider, each with a copy kept only in
// memory: because the disk had no room for it, or because the account's
// cache key was locked in its keyring (no cache at all) while the password
// was readable. Where the cause ends (room again, the keyring unlocked) the
// copy is sealed before its server is back; where it does not, it is still
// counted and filed from memory.
TEST_F(SentCopyRoutesTest, EveryRouteThatReplacesTheProviderHandsOnTheCopy) {
    enum class Cause { noRoom, cacheKeyLocked };
    struct Row {
        const char* route;
        Cause cause;
        std::function<void(SentCopyRoutesTest&, KeyringCollection*)> replace;
        // The cache takes the copy before the server is back.
        bool sealed;
    };
    const auto newPassword = [](SentCopyRoutesTest& t, KeyringCollection*) {
        t.model->setImapSetupAccountID(t.account.id);
        t.run(
            t.model->addIMAPAccount(t.account.email, "", *t.account.server, t.server->password()));
    };
    const auto deleteDownloaded = [](SentCopyRoutesTest& t, KeyringCollection*) {
        t.run(t.model->clearCaches());
    };
    const std::vector<Row> rows = {
        {"Unlock Keyring", Cause::cacheKeyLocked,
         [](SentCopyRoutesTest& t, KeyringCollection* keyring) {
             // The user unlocks the keyring at its own prompt, then asks again.
             ASSERT_TRUE(keyring->unlock());
             t.run(t.model->unlockKeyring());
         },
         true},
        {"a new password", Cause::noRoom, newPassword, true},
        {"the incoming server's settings", Cause::noRoom,
         [](SentCopyRoutesTest& t, KeyringCollection*) {
             ServerSettings changed = *t.account.server;
             changed.imapPort = t.otherGate->port();
             t.model->setImapSetupAccountID(t.account.id);
             t.run(t.model->addIMAPAccount(t.account.email, "", changed, t.server->password()));
         },
         true},
        {"Delete Downloaded Messages", Cause::noRoom, deleteDownloaded, true},
        {"a new password, the cache key still locked", Cause::cacheKeyLocked, newPassword, false},
        {"Delete Downloaded Messages, the cache key still locked", Cause::cacheKeyLocked,
         deleteDownloaded, false},
    };
    seed(1);
    std::size_t filed = 0;
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
        ++rowNumber;
        account.id = UUID::random();
        account.server->imapPort = imapGate->port();
        imapGate->set(LoopbackProxy::Mode::forward);
        otherGate->set(LoopbackProxy::Mode::refuse);
        std::unique_ptr<KeyringCollection> keyring;
        if (row.cause == Cause::cacheKeyLocked) {
            keyring = std::make_unique<KeyringCollection>("Second " + std::to_string(rowNumber),
                                                          "second keyring");
            ASSERT_TRUE(keyring->made());
            ASSERT_TRUE(keyring->store(KeychainStore::cacheKeysService(""), account.id.text(),
                                       std::vector<std::uint8_t>(32, 0x42)));
            ASSERT_TRUE(keyring->lock());
        }
        std::unique_ptr<SmallFileLimit> noRoom;
        if (row.cause == Cause::noRoom) {
            // A day online first: the account's cache is made.
            start(25);
            selectInbox();
            noRoom = std::make_unique<SmallFileLimit>();
            ASSERT_TRUE(noRoom->set());
            imapGate->set(LoopbackProxy::Mode::refuse);
        } else {
            // Started with the server away, so the list is empty and the
            // account's note offers to unlock the keyring.
            imapGate->set(LoopbackProxy::Mode::refuse);
            start(25);
            run(model->loadPage(0, true));
            ASSERT_TRUE(settled());
            ASSERT_TRUE(model->keyringProblems().contains(account.id));
            EXPECT_TRUE(model->caches().empty()) << "no cache while its key is locked";
            model->setErrorMessage(std::nullopt);
        }

        const std::string subject = std::string("Kept through ") + row.route;
        run(model->send(draft(subject), std::nullopt));
        ASSERT_TRUE(smtp->waitForMessages(filed + 1));
        ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
        EXPECT_THAT(*model->errorMessage(), HasSubstr("waiting"));
        model->setErrorMessage(std::nullopt);
        EXPECT_EQ(atStake(), 1) << "kept only in memory";

        const auto before = model->providers().at(account.id);
        row.replace(*this, keyring.get());
        ASSERT_TRUE(settled());
        EXPECT_NE(model->providers().count(account.id) ? model->providers().at(account.id)
                                                       : nullptr,
                  before)
            << "the provider was replaced";
        if (!row.sealed) {
            EXPECT_EQ(atStake(), 1) << "still counted for a quit";
        }
        EXPECT_EQ(QCoro::waitFor(model->unfiledSentCopies(account.id)), 1);

        // Room again; a turn with the server still away (asked for by the
        // user, who hears that the server can't be reached).
        noRoom.reset();
        run(model->refreshAll());
        ASSERT_TRUE(settled());
        model->setErrorMessage(std::nullopt);
        if (row.sealed) {
            EXPECT_EQ(atStake(), 0) << "sealed, so a quit loses nothing";
            EXPECT_EQ(heldFiles(), 2u) << "the copy and its index";
        } else {
            EXPECT_EQ(atStake(), 1);
        }

        imapGate->set(LoopbackProxy::Mode::forward);
        otherGate->set(LoopbackProxy::Mode::forward);
        run(model->refreshAll());
        ASSERT_TRUE(waitUntil([&] { return server->uids("Sent").size() >= filed + 1; }));
        ASSERT_TRUE(settled());
        const auto sent = server->uids("Sent");
        ASSERT_EQ(sent.size(), filed + 1) << "exactly one copy";
        ++filed;
        const auto arrived = smtp->messages();
        ASSERT_EQ(arrived.size(), filed);
        EXPECT_THAT(arrived.back().data, HasSubstr("Subject: " + subject));
        expectFiledAsSubmitted(sent.back(), arrived.back().data);
        EXPECT_EQ(QCoro::waitFor(model->unfiledSentCopies(account.id)), 0);
        EXPECT_EQ(atStake(), 0);
        EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();
        TearDown();
    }
}

} // namespace
} // namespace qp::test
