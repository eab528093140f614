#pragma once

// AppModel over the real IMAP provider, a real Dovecot (one per test) and the
// real keyring: the account's password is stored there before the model
// starts, and cache keys live beside it. Programs using it run under
// tests/peers/with-keyring.sh.

#include "app/model/AppModel.hpp"
#include "app/model/BadgeSink.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/WakeSource.hpp"
#include "model/AccountStore.hpp"
#include "model/Mailbox.hpp"
#include "storage/Credential.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/DovecotServer.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {

class BadgeRecorder : public BadgeSink {
public:
    void setBadge(const std::optional<std::string>& text) override { shown.push_back(text); }
    std::vector<std::optional<std::string>> shown;
};

class NoWakeSource : public WakeSource {};

inline const TestCertificates& modelCertificates() {
    static const TestCertificates made;
    return made;
}

class DovecotModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<DovecotServer>(modelCertificates(), serverOptions);
        ServerSettings settings;
        settings.username = server->user();
        settings.imapHost = "127.0.0.1";
        settings.imapPort = server->tlsPort();
        settings.imapSecurity = ConnectionSecurity::tls;
        settings.smtpHost = "127.0.0.1";
        settings.smtpPort = 0;
        settings.smtpSecurity = ConnectionSecurity::tls;
        account =
            Account(UUID::random(), ProviderKind::imap, server->user(), std::nullopt, settings);
    }

public:
    void TearDown() override {
        if (model) {
            preferences->setValue("refreshMinutes", 0);
            model->startRefreshLoop();
            EXPECT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 20000));
            model.reset();
        }
    }

    // Seeds `count` messages ("Message 1" oldest) into the inbox, all unread.
    void seed(int count) {
        for (int i = 1; i <= count; ++i) {
            server->save("INBOX", DovecotServer::message("Message " + std::to_string(i)));
        }
    }

    // `listed` false: the account is not in the stored list (a test adds it).
    // The accounts of `accountsBefore` (same server and password) are listed
    // first.
    void start(int pageSize, bool listed = true) {
        const std::string appID;
        KeychainStore credentials(KeychainStore::credentialsService(appID));
        credentials.write(Credential::password(server->password()), account.id);
        std::vector<Account> stored = accountsBefore;
        for (const Account& before : accountsBefore) {
            credentials.write(Credential::password(server->password()), before.id);
        }
        if (listed) {
            stored.push_back(account);
        }

        preferences = std::make_shared<Preferences>(
            QString::fromStdString((folder.path() / "settings.ini").string()));
        preferences->setValue("pageSize", pageSize);
        preferences->setValue("refreshMinutes", 0);
        preferences->setAccountsData(QByteArray::fromStdString(AccountStore::encode(stored)));

        AppModel::Services services;
        services.preferences = preferences;
        services.build = BuildSettings{appID, "", "", ""};
        services.secrets =
            std::make_shared<KeychainStore>(KeychainStore::credentialsService(appID));
        services.cacheKeys =
            std::make_shared<KeychainStore>(KeychainStore::cacheKeysService(appID));
        services.providers = providerFactory ? providerFactory
                                             : std::make_shared<DovecotProviderFactory>(
                                                   modelCertificates().caCertificate().string());
        services.badge = badge;
        services.wake = &wake;
        services.cacheRoot = folder.path() / "cache";
        // A new account's server check passes: the model's own calls reach
        // the server soon enough (the fixture has no SMTP server).
        auto environment = SignInEnvironment::production(services.build);
        environment.verifyServers = [](const ServerSettings&, const MailAuth&,
                                       const MailTransportFactory&) {
        };
        services.signInEnvironment = environment;
        model = std::make_unique<AppModel>(std::move(services));
    }

    bool settled() {
        return waitUntil([&] { return model->runningTasks() == 0 && !model->isLoading(); }, 30000);
    }

    void selectInbox() {
        const SidebarItem inbox{account.id, MailboxRef::system(Mailbox::inbox)};
        if (model->sidebarSelection() == inbox) {
            // The model starts on the default account's inbox; the window's
            // first showing loads it.
            run(model->loadPage(0, true));
        } else {
            model->select(inbox);
            // select starts its work on the next turn of the event loop.
            ASSERT_TRUE(waitUntil(
                [&] { return !model->messages().empty() || model->errorMessage(); }, 30000));
        }
        ASSERT_TRUE(settled());
        ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    }

    std::vector<std::string> subjects() const {
        std::vector<std::string> out;
        for (const auto& message : model->messages()) {
            out.push_back(message.subject);
        }
        return out;
    }

    static std::string label(int first, int last, int total) {
        const QLocale locale;
        return (locale.toString(first) + u'\u2013' + locale.toString(last) + " of " +
                locale.toString(total))
            .toStdString();
    }

    template <typename T> void run(QCoro::Task<T> task) { QCoro::waitFor(std::move(task)); }

    TempDir folder;
    // The server's options; a test fixture sets them before SetUp.
    DovecotServer::Options serverOptions;
    std::unique_ptr<DovecotServer> server;
    Account account;
    std::vector<Account> accountsBefore;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<BadgeRecorder> badge = std::make_shared<BadgeRecorder>();
    NoWakeSource wake;
    std::unique_ptr<AppModel> model;
    // Used instead of the plain Dovecot factory when set.
    std::shared_ptr<ProviderFactory> providerFactory;
};

} // namespace qp::test
