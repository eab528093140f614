// AppModel end to end: the real IMAP provider against a real Dovecot, with the
// account's password in the real keyring and cache keys beside it.

#include "app/model/AppModel.hpp"
#include "app/model/BadgeSink.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderFactory.hpp"
#include "app/model/WakeSource.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "model/AccountStore.hpp"
#include "model/Mailbox.hpp"
#include "net/MailTransports.hpp"
#include "storage/Credential.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// IMAP accounts get the real provider, trusting the test CA only.
class DovecotFactory : public ProviderFactory {
public:
    explicit DovecotFactory(std::string caFile) : caFile_(std::move(caFile)) {}

    std::shared_ptr<MailProvider> makeGoogle(const Account&, std::shared_ptr<TokenManager>,
                                             std::shared_ptr<MailCache>) override {
        return nullptr;
    }
    std::shared_ptr<MailProvider> makeIMAP(const Account& account, const std::string& password,
                                           std::shared_ptr<MailCache> cache) override {
        return std::make_shared<IMAPProvider>(account, password, std::move(cache),
                                              MailTransports::trusting(caFile_));
    }
    std::shared_ptr<MailProvider> makeMicrosoft(const Account&, std::shared_ptr<TokenManager>,
                                                std::shared_ptr<MailCache>) override {
        return nullptr;
    }

private:
    std::string caFile_;
};

class RecordingBadge : public BadgeSink {
public:
    void setBadge(const std::optional<std::string>& text) override { shown.push_back(text); }
    std::vector<std::optional<std::string>> shown;
};

class QuietWake : public WakeSource {};

const TestCertificates& certificates() {
    static const TestCertificates made;
    return made;
}

class ModelOverDovecot : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<DovecotServer>(certificates());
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

    void TearDown() override {
        if (model) {
            preferences->setValue("refreshMinutes", 0);
            model->startRefreshLoop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return model->runningTasks() == 0; }, 20000));
            model.reset();
        }
    }

    // Seeds `count` messages ("Message 1" oldest) into the inbox, all unread.
    void seed(int count) {
        for (int i = 1; i <= count; ++i) {
            server->save("INBOX", DovecotServer::message("Message " + std::to_string(i)));
        }
    }

    void start(int pageSize) {
        const std::string appID;
        KeychainStore credentials(KeychainStore::credentialsService(appID));
        credentials.write(Credential::password(server->password()), account.id);

        preferences = std::make_shared<Preferences>(
            QString::fromStdString((folder.path() / "settings.ini").string()));
        preferences->setValue("pageSize", pageSize);
        preferences->setValue("refreshMinutes", 0);
        preferences->setAccountsData(
            QByteArray::fromStdString(AccountStore::encode(std::vector<Account>{account})));

        AppModel::Services services;
        services.preferences = preferences;
        services.build = BuildSettings{appID, "", "", ""};
        services.secrets =
            std::make_shared<KeychainStore>(KeychainStore::credentialsService(appID));
        services.cacheKeys =
            std::make_shared<KeychainStore>(KeychainStore::cacheKeysService(appID));
        services.providers =
            std::make_shared<DovecotFactory>(certificates().caCertificate().string());
        services.badge = badge;
        services.wake = &wake;
        services.cacheRoot = folder.path() / "cache";
        model = std::make_unique<AppModel>(std::move(services));
    }

    bool settled() {
        return QTest::qWaitFor([&] { return model->runningTasks() == 0 && !model->isLoading(); },
                               30000);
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
            ASSERT_TRUE(QTest::qWaitFor(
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
    std::unique_ptr<DovecotServer> server;
    Account account;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
    QuietWake wake;
    std::unique_ptr<AppModel> model;
};

TEST_F(ModelOverDovecot, PagesNewestFirstInPagesOfTheChosenSize) {
    seed(60);
    struct Case {
        int size;
        std::vector<std::string> firstPageLabels; // page 0, then after nextPage
        std::string last;
        std::size_t lastRows;
    };
    for (const Case& c : {Case{25, {label(1, 25, 60), label(26, 50, 60)}, label(51, 60, 60), 10},
                          Case{50, {label(1, 50, 60), label(51, 60, 60)}, label(51, 60, 60), 10}}) {
        SCOPED_TRACE(c.size);
        start(c.size);
        selectInbox();
        ASSERT_EQ(model->messages().size(), static_cast<std::size_t>(c.size));
        EXPECT_EQ(model->messages().front().subject, "Message 60");
        EXPECT_EQ(model->pageLabel().toStdString(), c.firstPageLabels[0]);

        run(model->nextPage());
        ASSERT_TRUE(settled());
        EXPECT_EQ(model->pageLabel().toStdString(), c.firstPageLabels[1]);
        EXPECT_EQ(model->messages().front().subject, "Message " + std::to_string(60 - c.size));

        run(model->lastPage());
        ASSERT_TRUE(settled());
        EXPECT_EQ(model->pageLabel().toStdString(), c.last);
        ASSERT_EQ(model->messages().size(), c.lastRows);
        EXPECT_EQ(model->messages().back().subject, "Message 1");
        EXPECT_FALSE(model->hasNextPage());
        TearDown();
    }
}

TEST_F(ModelOverDovecot, NewMailShowsAfterRefreshWithCountsAndBadge) {
    seed(3);
    server->addFlags("INBOX", 1, "\\Seen");
    start(25);
    selectInbox();
    ASSERT_EQ(subjects(), (std::vector<std::string>{"Message 3", "Message 2", "Message 1"}));
    run(model->refreshCounts(account.id));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->counts().contains(account.id));
    EXPECT_EQ(model->counts().at(account.id).at("system:inbox"), 2);
    ASSERT_FALSE(badge->shown.empty());
    EXPECT_EQ(badge->shown.back(), "2");

    // Mail delivered behind the client's back.
    server->save("INBOX", DovecotServer::message("Just arrived"));
    run(model->refreshAll());
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    ASSERT_FALSE(model->messages().empty());
    EXPECT_EQ(model->messages().front().subject, "Just arrived");
    EXPECT_EQ(model->messages().size(), 4u);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model->counts().at(account.id).at("system:inbox") == 3; }, 20000));
    EXPECT_EQ(badge->shown.back(), "3");
    EXPECT_EQ(model->unreadCount(account.id, MailboxRef::system(Mailbox::inbox)), 3);
}

} // namespace
} // namespace qp::test
