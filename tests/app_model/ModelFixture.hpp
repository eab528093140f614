/*
 * Holds one ScriptedMailProvider per account id in ScriptedFactory. A test scripts that provider
 * through scripted() before start(), and the model later gets the very same object when it builds
 * its providers. ModelFixture collects accounts with addAccount, then start() writes them into the
 * preferences and builds the AppModel from the fixture's services, so accounts and scripts must be
 * set up before start(). RecordingBadge and ManualWake let tests read the badge texts and fire
 * wake-ups at will. TearDown stops the periodic checks, opens every gate and waits for the model's
 * tasks before destroying the model.
 */
#pragma once

// A real AppModel over scripted providers: a temporary preferences file and
// cache folder, credentials in memory, cache keys in the test's own keyring
// (the program runs under tests/peers/with-keyring.sh).

#include "app/model/AppModel.hpp"
#include "app/model/BadgeSink.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderFactory.hpp"
#include "app/model/WakeSource.hpp"
#include "app/model/WebAuthenticator.hpp"
#include "model/AccountStore.hpp"
#include "model/MailError.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "support/EventLoopWait.hpp"
#include "support/ScriptedMailProvider.hpp"
#include "support/TempDir.hpp"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {

using Op = ScriptedMailProvider::Op;

// Hands out one scripted provider per account (the same one on every build)
// and counts the builds.
class ScriptedFactory : public ProviderFactory {
public:
    std::shared_ptr<ScriptedMailProvider> providerFor(const Account& account) {
        // operator[] inserts an empty pointer for an unseen id, so the first call for an account
        // creates its provider and later calls, including make(), return that one.
        auto& slot = providers[account.id];
        if (!slot) {
            slot = std::make_shared<ScriptedMailProvider>(account);
        }
        return slot;
    }

    std::shared_ptr<MailProvider> make(const Account& account, std::shared_ptr<MailCache> cache) {
        // Counts every build per account and keeps only the latest cache, so a test can tell that
        // a provider was rebuilt and which cache it got.
        ++builds[account.id];
        caches[account.id] = cache;
        return providerFor(account);
    }

    std::shared_ptr<MailProvider> makeGoogle(const Account& account, std::shared_ptr<TokenManager>,
                                             std::shared_ptr<MailCache> cache) override {
        return make(account, std::move(cache));
    }
    std::shared_ptr<MailProvider> makeIMAP(const Account& account, const std::string& password,
                                           std::shared_ptr<MailCache> cache,
                                           std::shared_ptr<SentCopies::Shared>) override {
        // Throws before make() runs, so a failed build changes neither builds, caches nor
        // passwords.
        if (!account.server) {
            throw MailError::unsupported("Missing server settings.");
        }
        // Keeps the password of the latest build, so a test can check what the model read from the
        // secret store.
        passwords[account.id] = password;
        return make(account, std::move(cache));
    }
    std::shared_ptr<MailProvider> makeMicrosoft(const Account& account,
                                                std::shared_ptr<TokenManager>,
                                                std::shared_ptr<MailCache> cache,
                                                std::shared_ptr<SentCopies::Shared>) override {
        if (!account.server) {
            throw MailError::unsupported("Missing server settings.");
        }
        return make(account, std::move(cache));
    }

    void openAllGates() {
        for (auto& [id, provider] : providers) {
            // Lets every held call go on, so nothing stays blocked at a gate when the model is
            // torn down.
            provider->openAllGates();
        }
    }

    std::map<UUID, std::shared_ptr<ScriptedMailProvider>> providers;
    std::map<UUID, int> builds;
    std::map<UUID, std::shared_ptr<MailCache>> caches;
    std::map<UUID, std::string> passwords;
};

class RecordingBadge : public BadgeSink {
public:
    // Records every value in order, including nullopt when the badge is cleared.
    void setBadge(const std::optional<std::string>& text) override { shown.push_back(text); }
    std::vector<std::optional<std::string>> shown;
};

class ManualWake : public WakeSource {
public:
    // Emits woke directly, so the model's wake handling is connected and runs on the test's own
    // thread.
    void fire() { emit woke(); }
};

class ModelFixture : public ::testing::Test {
public:
    ModelFixture() {
        preferences = std::make_shared<Preferences>(
            QString::fromStdString((folder.path() / "settings.ini").string()));
    }

    void TearDown() override {
        if (model) {
            // No further periodic checks; let the running ones end.
            preferences->setValue("refreshMinutes", 0);
            // Restarts the loop under the zero interval; gates are opened only after this, so no
            // new periodic call can start and wait at a gate.
            model->startRefreshLoop();
            factory->openAllGates();
            // EXPECT rather than ASSERT, so the model is still reset after a timeout. Resetting
            // only once runningTasks is 0 keeps tasks from outliving the model.
            EXPECT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 10000));
            model.reset();
        }
    }

    static ServerSettings server() {
        return ServerSettings{
            "user", "imap.example.test",    993, ConnectionSecurity::tls, "smtp.example.test",
            465,    ConnectionSecurity::tls};
    }

    // An account kept in the stored list; IMAP and Microsoft ones get server
    // settings, IMAP ones a stored password.
    Account addAccount(ProviderKind kind, const std::string& email = {}) {
        Account account(
            UUID::random(), kind,
            email.empty() ? "user" + std::to_string(accounts.size()) + "@example.test" : email,
            std::nullopt,
            kind == ProviderKind::google ? std::nullopt : std::optional<ServerSettings>(server()));
        if (kind == ProviderKind::imap) {
            // The password is derived from the email and stored under the account id, which
            // makeIMAP later records in passwords.
            secrets->write(Credential::password("pw-" + account.email), account.id);
        }
        accounts.push_back(account);
        return account;
    }

    ScriptedMailProvider& scripted(const Account& account) {
        return *factory->providerFor(account);
    }

    BuildSettings build{"", "google-client", "", "microsoft-client"};
    // One minute by default; a test may change it before start(), which copies it into the
    // services.
    std::chrono::milliseconds minute{std::chrono::minutes(1)};

    void start() {
        // Encodes the accounts as they stand now, so an account added after start() is not in the
        // stored list.
        preferences->setAccountsData(QByteArray::fromStdString(AccountStore::encode(accounts)));
        AppModel::Services services;
        services.preferences = preferences;
        services.build = build;
        // The secretStore override wins over secrets, and wakeSource wins over wake just below.
        services.secrets = secretStore ? secretStore : secrets;
        services.cacheKeys =
            std::make_shared<KeychainStore>(KeychainStore::cacheKeysService(build.appID));
        services.providers = factory;
        services.badge = badge;
        services.wake = wakeSource ? wakeSource : QPointer<WakeSource>(&wake);
        services.cacheRoot = folder.path() / "cache";
        services.minute = minute;
        services.webAuthenticator = webAuthenticator;
        services.signInEnvironment = signInEnvironment;
        model = std::make_unique<AppModel>(std::move(services));
    }

    // Runs a model coroutine to its end (turning the event loop meanwhile).
    template <typename T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

    bool idle() {
        // Waits up to ten seconds; false means tasks were still running or a page was still
        // loading.
        return waitUntil([&] { return model->runningTasks() == 0 && !model->isLoading(); }, 10000);
    }

    // Opens `gate` once a call waits at it.
    static bool release(const std::shared_ptr<Gate>& gate) {
        // The gate is opened even on a timeout, so a failing test does not leave a call held until
        // TearDown.
        const bool reached = waitUntil([&] { return gate->reached(); }, 10000);
        gate->open();
        return reached;
    }

    static std::vector<MessageSummary> inbox(const Account& account, int count,
                                             const std::string& prefix = "m") {
        std::vector<MessageSummary> out;
        for (int i = 0; i < count; ++i) {
            // Ids are the prefix plus a count from 1, so count 3 with prefix "o" gives o1, o2 and
            // o3; the last argument is the index i.
            out.push_back(
                ScriptedMailProvider::summary(account.id, prefix + std::to_string(i + 1), {}, i));
        }
        return out;
    }

    static std::vector<std::string> idsOf(const std::vector<MessageSummary>& messages) {
        std::vector<std::string> out;
        for (const auto& message : messages) {
            out.push_back(message.id);
        }
        return out;
    }

    static const MailboxRef& inboxRef() {
        // Built once on first use and returned by reference, so every test shares one MailboxRef.
        static const MailboxRef ref = MailboxRef::system(Mailbox::inbox);
        return ref;
    }

    TempDir folder;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    // Used instead of `secrets` when set.
    std::shared_ptr<SecretStore> secretStore;
    std::shared_ptr<ScriptedFactory> factory = std::make_shared<ScriptedFactory>();
    std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
    ManualWake wake;
    // Used instead of `wake` when set.
    QPointer<WakeSource> wakeSource;
    std::vector<Account> accounts;
    // Sign-in: none by default.
    std::shared_ptr<WebAuthenticator> webAuthenticator;
    std::optional<SignInEnvironment> signInEnvironment;
    std::unique_ptr<AppModel> model;
};

} // namespace qp::test
