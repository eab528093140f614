// A server that accepts connections and never answers: the account's stored
// page is on screen at once, the mailbox the user left is never listed, and
// the user's latest click goes before the older work queued for the server.

#include "app/model/MessageFetch.hpp"
#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"

#include <algorithm>
#include <mutex>

namespace qp::test {
namespace {

// The account's real provider, noting each server call as it starts (the
// stored-page reads are not server calls and go unnoted).
class RecordingProvider final : public MailProvider {
public:
    explicit RecordingProvider(std::shared_ptr<MailProvider> inner) : inner_(std::move(inner)) {}

    std::vector<std::string> started() const {
        const std::lock_guard hold(lock_);
        return started_;
    }

    const Account& account() const override { return inner_->account(); }
    bool servesOneCallAtATime() const override { return inner_->servesOneCallAtATime(); }
    MessagePage listMessages(const MailboxRef& in, const std::optional<std::string>& query,
                             std::int64_t offset, std::int64_t limit, bool refresh) override {
        note("listMessages " + in.key() + " " + std::to_string(offset));
        return inner_->listMessages(in, query, offset, limit, refresh);
    }
    std::optional<MessagePage> cachedPage(const MailboxRef& in,
                                          const std::optional<std::string>& query,
                                          std::int64_t offset, std::int64_t limit) override {
        return inner_->cachedPage(in, query, offset, limit);
    }
    std::int64_t lastPageOffset(const MailboxRef& in, const std::optional<std::string>& query,
                                std::int64_t limit) override {
        note("lastPageOffset");
        return inner_->lastPageOffset(in, query, limit);
    }
    std::vector<MailLabel> listLabels() override {
        note("listLabels");
        return inner_->listLabels();
    }
    std::string rawMessage(const std::string& id) override {
        note("rawMessage");
        return inner_->rawMessage(id);
    }
    std::optional<std::string> cachedMessage(const std::string& id) override {
        return inner_->cachedMessage(id);
    }
    void setRead(bool read, const std::vector<std::string>& ids) override {
        note("setRead");
        inner_->setRead(read, ids);
    }
    void setStarred(bool starred, const std::vector<std::string>& ids) override {
        note("setStarred");
        inner_->setStarred(starred, ids);
    }
    void archive(const std::vector<std::string>& ids) override {
        note("archive");
        inner_->archive(ids);
    }
    void trash(const std::vector<std::string>& ids) override {
        note("trash");
        inner_->trash(ids);
    }
    void moveToInbox(const std::vector<std::string>& ids) override {
        note("moveToInbox");
        inner_->moveToInbox(ids);
    }
    void markSpam(const std::vector<std::string>& ids) override {
        note("markSpam");
        inner_->markSpam(ids);
    }
    void moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) override {
        note("moveToLabel");
        inner_->moveToLabel(ids, label);
    }
    void send(const OutgoingMessage& message,
              const std::optional<std::string>& replacingDraft) override {
        note("send");
        inner_->send(message, replacingDraft);
    }
    void saveDraft(const OutgoingMessage& message,
                   const std::optional<std::string>& replacing) override {
        note("saveDraft");
        inner_->saveDraft(message, replacing);
    }
    std::int64_t inboxUnreadCount() override {
        note("inboxUnreadCount");
        return inner_->inboxUnreadCount();
    }
    std::map<std::string, std::int64_t>
    sidebarCounts(const std::vector<MailLabel>& labels) override {
        note("sidebarCounts");
        return inner_->sidebarCounts(labels);
    }
    MailLabel createLabel(const std::string& path) override {
        note("createLabel");
        return inner_->createLabel(path);
    }
    MailLabel renameLabel(const MailLabel& label, const std::string& newPath) override {
        note("renameLabel");
        return inner_->renameLabel(label, newPath);
    }
    void deleteLabel(const MailLabel& label) override {
        note("deleteLabel");
        inner_->deleteLabel(label);
    }

private:
    void note(std::string call) {
        const std::lock_guard hold(lock_);
        started_.push_back(std::move(call));
    }

    std::shared_ptr<MailProvider> inner_;
    mutable std::mutex lock_;
    std::vector<std::string> started_;
};

class RecordingFactory final : public DovecotProviderFactory {
public:
    using DovecotProviderFactory::DovecotProviderFactory;

    std::shared_ptr<MailProvider>
    makeIMAP(const Account& account, const std::string& password, std::shared_ptr<MailCache> cache,
             std::shared_ptr<SentCopies::Shared> sentCopies) override {
        last = std::make_shared<RecordingProvider>(DovecotProviderFactory::makeIMAP(
            account, password, std::move(cache), std::move(sentCopies)));
        return last;
    }

    // The provider built last (on the GUI thread).
    std::shared_ptr<RecordingProvider> last;
};

// The account reaches Dovecot through a proxy that can make it hang.
class SlowServer : public DovecotModelFixture {
protected:
    void SetUp() override {
        DovecotModelFixture::SetUp();
        proxy = std::make_unique<LoopbackProxy>(server->tlsPort());
        account.server->imapPort = proxy->port();
    }

public:
    void TearDown() override {
        // What still waits for the server ends before the model goes.
        if (proxy) {
            proxy->set(LoopbackProxy::Mode::forward);
        }
        DovecotModelFixture::TearDown();
    }

    std::unique_ptr<LoopbackProxy> proxy;
};

// The stored page comes after the model's patience; the bound leaves a loaded
// machine room and stays well inside the minute after which a silent server
// counts as gone (the time the page took before).
constexpr auto soon = AppModel::serverPatience + std::chrono::seconds(8);

TEST_F(SlowServer, TheStoredPageShowsAtOnceAndTheUsersLatestClickGoesFirst) {
    seed(30);
    server->createMailbox("Work");
    for (int i = 1; i <= 3; ++i) {
        server->save("Work", DovecotServer::message("Work " + std::to_string(i)));
    }
    const std::vector<std::string> work = {"Work 3", "Work 2", "Work 1"};

    // A first run shows the inbox and Work, which stores their pages.
    start(25);
    selectInbox();
    run(model->loadLabels(account.id));
    const auto& folders = model->labels().at(account.id);
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [](const MailLabel& label) { return label.id == "Work"; });
    ASSERT_NE(found, folders.end());
    const SidebarItem workItem{account.id, MailboxRef::label(*found)};
    const SidebarItem inboxItem{account.id, MailboxRef::system(Mailbox::inbox)};
    model->select(workItem);
    ASSERT_TRUE(waitUntil([&] { return subjects() == work; }, std::chrono::seconds(30)));
    model->select(inboxItem);
    ASSERT_TRUE(
        waitUntil([&] { return model->messages().size() == 25u; }, std::chrono::seconds(30)));
    ASSERT_TRUE(settled());
    TearDown();

    // The server stops answering; mail arrives meanwhile.
    proxy->set(LoopbackProxy::Mode::hold);
    server->save("INBOX", DovecotServer::message("Arrived while the server hung"));
    auto factory = std::make_shared<RecordingFactory>(modelCertificates().caCertificate().string());
    providerFactory = factory;
    start(25);
    // What the main window's first showing does.
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); }, false);

    ASSERT_TRUE(waitUntil([&] { return model->messages().size() == 25u; }, soon))
        << "the stored page did not stand in for the server's";
    EXPECT_EQ(model->messages().front().subject, "Message 30") << "the stored page";
    // Past the patience the list waits rather than loads: Get Mail and the
    // pager stay usable.
    EXPECT_FALSE(model->isLoading()) << "a silent server holds the list as loading";
    EXPECT_TRUE(model->isWaitingForServer(account.id));
    EXPECT_EQ(proxy->held(), 1) << "one connection, accepted and never answered";
    EXPECT_FALSE(model->errorMessage());

    // The user clicks Work, then the inbox again, while the server hangs.
    model->select(workItem);
    EXPECT_TRUE(waitUntil([&] { return subjects() == work; }, soon));
    model->select(inboxItem);
    ASSERT_TRUE(waitUntil([&] { return model->messages().size() == 25u; }, soon));
    EXPECT_EQ(model->messages().front().subject, "Message 30");
    EXPECT_TRUE(model->isWaitingForServer(account.id));
    ASSERT_NE(factory->last, nullptr);
    EXPECT_EQ(factory->last->started().size(), 1u)
        << "one call holds the connection; the rest wait in the account's queue";

    // The server answers at last: its page replaces the stored one.
    proxy->set(LoopbackProxy::Mode::forward);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !model->isLoading() && !model->messages().empty() &&
                   model->messages().front().subject == "Arrived while the server hung";
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->isWaitingForServer(account.id));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(model->pageLabel().toStdString(), label(1, 25, 31));

    const auto calls = factory->last->started();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "listMessages label:Work 0"), 0)
        << "the mailbox the user left was listed";
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], "listMessages system:inbox 0")
        << "the user's latest click did not go first once the server answered";
    EXPECT_NE(std::find(calls.begin() + 2, calls.end(), "listLabels"), calls.end())
        << "the older work was not served afterwards";
}

TEST_F(SlowServer, AStoredMessageOpensWhileTheServerHangsAndAnotherWaitsForIt) {
    seed(3);
    // A first run opened the newest message, which stores it.
    start(25);
    selectInbox();
    ASSERT_EQ(subjects(), (std::vector<std::string>{"Message 3", "Message 2", "Message 1"}));
    const std::string openedBefore = model->messages().at(0).id;
    const std::string neverOpened = model->messages().at(1).id;
    {
        auto lookup = model->provider(account.id);
        const auto earlier = QCoro::waitFor(std::move(lookup));
        ASSERT_NE(earlier, nullptr);
        EXPECT_FALSE(earlier->cachedMessage(neverOpened));
        earlier->rawMessage(openedBefore);
    }
    ASSERT_TRUE(settled());
    TearDown();

    // The server stops answering; the window's first showing asks it for the
    // inbox, and that call holds the account's connection.
    proxy->set(LoopbackProxy::Mode::hold);
    auto factory = std::make_shared<RecordingFactory>(modelCertificates().caCertificate().string());
    providerFactory = factory;
    start(25);
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); }, false);
    ASSERT_TRUE(waitUntil([&] { return proxy->held() == 1; }, soon));
    auto lookup = model->provider(account.id);
    const std::shared_ptr<MailProvider> provider = QCoro::waitFor(std::move(lookup));
    ASSERT_NE(provider, nullptr);

    // The reader opens the stored message, then one never opened.
    std::optional<std::string> stored;
    std::optional<std::string> fetched;
    const auto open = [&](std::string id, std::optional<std::string>& into) {
        model->spawnTask(
            [provider, id, &into]() -> QCoro::Task<> {
                auto pending = fetchForReader(provider, id);
                const ParsedMessage message = co_await std::move(pending);
                into = message.subject();
            },
            false);
    };
    open(openedBefore, stored);
    open(neverOpened, fetched);
    ASSERT_TRUE(waitUntil([&] { return stored.has_value(); }, soon))
        << "the stored message waited for the hung call";
    EXPECT_EQ(*stored, "Message 3");
    EXPECT_FALSE(fetched) << "a message never opened needs the server";
    ASSERT_NE(factory->last, nullptr);
    const auto calls = factory->last->started();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rawMessage"), 0)
        << "the stored message was asked of the server";

    // The server answers: the other message comes from it.
    proxy->set(LoopbackProxy::Mode::forward);
    ASSERT_TRUE(waitUntil([&] { return fetched.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*fetched, "Message 2");
    ASSERT_TRUE(settled());
}

} // namespace
} // namespace qp::test
