// A page that waits for a slow server: what the account stored stands in for
// an empty list only, is never kept as the listing's page, and gives way to
// the server's page when it comes.
#include "ModelFixture.hpp"
#include "net/NetworkError.hpp"
#include "support/EventLoopWait.hpp"

namespace qp::test {
namespace {

class SlowServerPagingTest : public ModelFixture {
protected:
    // An IMAP account of three messages on the server and two in its stored
    // page, started.
    ScriptedMailProvider& startWithStoredPage(const Account& account) {
        ScriptedMailProvider& provider = scripted(account);
        provider.setOneCallAtATime(true);
        provider.setMessages(inboxRef(), inbox(account, 3));
        MessagePage stored;
        stored.messages = inbox(account, 2, "stored");
        stored.total = 2;
        provider.setCachedPage(stored);
        start();
        return provider;
    }
};

TEST_F(SlowServerPagingTest, TheStoredPageStandsInForAnEmptyListOnly) {
    const Account account = addAccount(ProviderKind::imap);
    ScriptedMailProvider& provider = startWithStoredPage(account);
    const auto onServer = inbox(account, 3);
    const auto longEnough = AppModel::serverPatience + std::chrono::seconds(10);
    auto settled = [&] {
        return waitUntil([&] { return model->runningTasks() == 0 && !model->isLoading(); },
                         std::chrono::seconds(10));
    };

    // The first page, with nothing on screen yet.
    auto first = provider.holdNext(Op::listMessages);
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); });
    ASSERT_TRUE(
        waitUntil([&] { return idsOf(model->messages()) == idsOf(inbox(account, 2, "stored")); },
                  longEnough));
    EXPECT_FALSE(model->isLoading()) << "waiting, not loading: Get Mail and the pager stay usable";
    EXPECT_TRUE(model->isWaitingForServer(account.id));
    EXPECT_EQ(model->total(), 2);
    EXPECT_TRUE(model->pageCache().empty()) << "kept as if the server had sent it";
    first->open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(idsOf(model->messages()), idsOf(onServer));
    EXPECT_FALSE(model->isWaitingForServer(account.id));
    EXPECT_EQ(model->total(), 3);
    EXPECT_TRUE(model->pageCache().contains(0));

    // A reload with the server's page on screen keeps it while it waits.
    auto second = provider.holdNext(Op::listMessages);
    const std::size_t asked = provider.cachedPageCalls();
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->reload(); });
    ASSERT_TRUE(
        waitUntil([&] { return provider.cachedPageCalls() > asked && model->runningTasks() == 1; },
                  longEnough));
    EXPECT_TRUE(model->isWaitingForServer(account.id));
    EXPECT_EQ(idsOf(model->messages()), idsOf(onServer));
    second->open();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->isWaitingForServer(account.id));
    EXPECT_EQ(idsOf(model->messages()), idsOf(onServer));
}

TEST_F(SlowServerPagingTest, ARemovedAccountLeavesNoNoteAndNoPageBehind) {
    const Account account = addAccount(ProviderKind::imap);
    ScriptedMailProvider& provider = startWithStoredPage(account);
    const auto longEnough = AppModel::serverPatience + std::chrono::seconds(10);
    int noteChanges = 0;
    // Ends the connection with the test, before the model goes.
    QObject counter;
    QObject::connect(model.get(), &AppModel::waitingForServerChanged, &counter,
                     [&] { ++noteChanges; });

    auto hung = provider.holdNext(Op::listMessages);
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); });
    // The stored page follows the note after a read of the cache.
    ASSERT_TRUE(waitUntil(
        [&] { return model->isWaitingForServer(account.id) && !model->messages().empty(); },
        longEnough));

    // Removed while its server hangs: the only account, so nothing else loads.
    model->removeAccount(account);
    EXPECT_FALSE(model->isWaitingForServer(account.id));
    EXPECT_EQ(noteChanges, 2);
    EXPECT_FALSE(model->isLoading());
    hung->open();
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(model->messages().empty()) << "the removed account's page came back";
    EXPECT_FALSE(model->total());
    EXPECT_FALSE(model->isWaitingForServer(account.id));
    EXPECT_EQ(noteChanges, 2);
}

// A page the user asked for (Get Mail) whose server cannot be reached: a
// failure at once is the alert of what was just asked; one that ends a wait
// the account's note already told of goes to the note alone, so no alert
// comes long after the asking and takes the keys typed by then. A server
// that stays silent keeps its waiting note (not the text of the call that
// gave up on it) until it answers.
TEST_F(SlowServerPagingTest, AFailureAfterTheWaitIsToldByTheNoteAlone) {
    struct Case {
        const char* name;
        bool waits;
        bool alerts;
        bool overHTTPS = false;
    };
    const Case cases[] = {
        {"refused at once", false, true},
        {"silent past the patience, then given up", true, false},
        {"silent past the patience, then an HTTPS request given up", true, false, true},
    };
    std::vector<Account> listed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        listed.push_back(addAccount(ProviderKind::imap));
        scripted(listed.back()).setMessages(inboxRef(), inbox(listed.back(), 3));
    }
    start();
    ASSERT_TRUE(idle());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Account& account = listed[i];
        ScriptedMailProvider& provider = scripted(account);
        model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
        model->setErrorMessage(std::nullopt);
        const MailError failure =
            c.waits ? MailError::protocolError("The server stopped responding.")
                    : MailError::protocolError("The server closed the connection.");
        ScriptedMailProvider::Step step;
        step.hold = c.waits;
        step.error = c.overHTTPS ? std::make_exception_ptr(NetworkTimeout(
                                       "Operation too slow. Less than 1 bytes/sec transferred "
                                       "the last 30 seconds"))
                                 : std::make_exception_ptr(failure);
        const auto gate = provider.script(Op::listMessages, std::move(step));
        model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); });
        if (c.waits) {
            ASSERT_TRUE(waitUntil([&] { return model->isWaitingForServer(account.id); },
                                  AppModel::serverPatience + std::chrono::seconds(10)));
            // The account asks its server again once the page gave up; the
            // server keeps silent to that as well for now.
            const auto asked = provider.holdNext(Op::sidebarCounts);
            gate->open();
            ASSERT_TRUE(waitUntil([&] { return asked->reached(); }, std::chrono::seconds(10)));
            EXPECT_TRUE(model->isWaitingForServer(account.id));
            EXPECT_FALSE(model->accountErrors().contains(account.id))
                << model->accountErrors().at(account.id);
            EXPECT_FALSE(model->errorMessage().has_value());
            // It answers: the page loads and the note goes.
            asked->open();
            ASSERT_TRUE(idle());
            EXPECT_TRUE(waitUntil([&] { return !model->isWaitingForServer(account.id); }));
            EXPECT_FALSE(model->accountErrors().contains(account.id));
            EXPECT_FALSE(model->errorMessage().has_value());
            continue;
        }
        ASSERT_TRUE(idle());
        const auto noted = model->accountErrors().find(account.id);
        ASSERT_NE(noted, model->accountErrors().end());
        EXPECT_EQ(noted->second, failure.errorDescription());
        EXPECT_EQ(model->errorMessage().has_value(), c.alerts);
    }
}

// While an account waits for its silent server, what the user asked for
// there and the server gave up on still gets its alert: the waiting note
// told nothing of it. A page answered from what was stored after the wait
// is told by the note alone, as a page that fails after it is.
TEST_F(SlowServerPagingTest, WhatTheUserAskedOfASilentServerIsStillTold) {
    struct Case {
        const char* name;
        bool archives;
        bool alerts;
    };
    const Case cases[] = {
        {"an archive given up on", true, true},
        {"Get Mail answered from what was stored", false, false},
    };
    const MailError silence = MailError::protocolError("The server stopped responding.");
    std::vector<Account> listed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        listed.push_back(addAccount(ProviderKind::imap));
        scripted(listed.back()).setMessages(inboxRef(), inbox(listed.back(), 3));
    }
    start();
    ASSERT_TRUE(idle());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Account& account = listed[i];
        ScriptedMailProvider& provider = scripted(account);
        model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
        await(model->refreshAll());
        ASSERT_TRUE(idle());
        ASSERT_EQ(idsOf(model->messages()), idsOf(inbox(account, 3)));
        model->setErrorMessage(std::nullopt);

        // Get Mail waits past the patience, then the server is given up on.
        ScriptedMailProvider::Step step;
        step.hold = true;
        if (c.archives) {
            step.error = std::make_exception_ptr(silence);
        } else {
            MessagePage stored;
            stored.messages = inbox(account, 3);
            stored.total = 3;
            stored.offlineError = std::make_exception_ptr(silence);
            step.page = stored;
        }
        const auto gate = provider.script(Op::listMessages, std::move(step));
        // The account's own asking again keeps silent as well.
        const auto asked = provider.holdNext(Op::sidebarCounts);
        model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); });
        ASSERT_TRUE(waitUntil([&] { return model->isWaitingForServer(account.id); },
                              AppModel::serverPatience + std::chrono::seconds(10)));
        if (c.archives) {
            provider.failNext(Op::archive, silence);
            model->removeMessages({model->messages().front()}, AppModel::archive);
            EXPECT_EQ(model->messages().size(), 2u);
        }
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return asked->reached(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(
            waitUntil([&] { return model->runningTasks() == 1; }, std::chrono::seconds(10)));
        EXPECT_EQ(model->errorMessage(),
                  c.alerts ? std::optional(silence.errorDescription()) : std::nullopt);
        EXPECT_EQ(idsOf(model->messages()), idsOf(inbox(account, 3)));
        // The note still says the account waits.
        EXPECT_TRUE(model->isWaitingForServer(account.id));
        EXPECT_FALSE(model->accountErrors().contains(account.id));
        asked->open();
        ASSERT_TRUE(idle());
        EXPECT_TRUE(waitUntil([&] { return !model->isWaitingForServer(account.id); }));
    }
}

} // namespace
} // namespace qp::test
