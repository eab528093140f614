/*
 * Drives the model's paging against a scripted IMAP provider whose inbox holds 101 messages and
 * whose sent mailbox holds two. Each test starts the model, then pages, selects or reloads. It
 * tells a server fetch from a page served by the model's page cache by counting listMessages
 * calls. To interleave work, a test holds a provider call at a gate, runs a model coroutine with
 * launch(), changes the selection, then opens the gate. It waits on runningTasks() or idle()
 * before checking messages, total, pageIndex, pageCache, errors and the reauth marks.
 */
#include "ModelFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <QLocale>
#include <algorithm>

namespace qp::test {
namespace {

// At the default page size of 25, the 101 inbox messages make five pages, the last holding only
// the 101st message. The two sent messages are the "s1", "s2" rows that later tests expect after
// selecting sentRef.
class PagingTest : public ModelFixture {
protected:
    void SetUp() override {
        account = addAccount(ProviderKind::imap);
        scripted(account).setMessages(inboxRef(), inbox(account, 101));
        scripted(account).setMessages(sentRef, inbox(account, 2, "s"));
    }

    // Starts a model coroutine without awaiting it.
    void launch(std::function<QCoro::Task<>()> body) { model->spawnTask(std::move(body)); }

    // Tests read this before and after a step. An unchanged count means the page came from the
    // model's page cache, not from the provider.
    std::size_t listings() { return scripted(account).callCount(Op::listMessages); }

    Account account;
    const MailboxRef sentRef = MailboxRef::system(Mailbox::sent);
};

// select() only clears state and schedules work. The label list and the first page arrive after
// idle(), and labels already known for the account are not asked for again.
TEST_F(PagingTest, SelectReturnsAtOnceThenLoadsLabelsOnceAndTheFirstPageFromTheServer) {
    scripted(account).setLabels({MailLabel{"Work", "Work"}});
    start();
    // Selection and path are filled first, so the checks below can show that select() clears them
    // before it returns.
    model->setSelection({"m1"});
    model->setPath({"m1"});
    model->select(SidebarItem{account.id, sentRef});
    // Nothing has run yet: the caller got control back first.
    EXPECT_TRUE(model->messages().empty());
    EXPECT_TRUE(model->selection().empty());
    EXPECT_TRUE(model->path().empty());
    EXPECT_EQ(listings(), 0u);
    ASSERT_TRUE(idle());
    EXPECT_EQ(idsOf(model->messages()), (std::vector<std::string>{"s1", "s2"}));
    const auto call = scripted(account).lastCall(Op::listMessages);
    EXPECT_TRUE(call->flag) << "the first page is a forced server check";
    EXPECT_EQ(model->labels().at(account.id), (std::vector<MailLabel>{{"Work", "Work"}}));

    // Known labels are not fetched again; the same item again does nothing.
    model->select(SidebarItem{account.id, inboxRef()});
    ASSERT_TRUE(idle());
    model->select(SidebarItem{account.id, inboxRef()});
    // A null selection fetches nothing and leaves the inbox selected, as the sidebarSelection()
    // check at the end shows.
    model->select(std::nullopt);
    ASSERT_TRUE(idle());
    EXPECT_EQ(scripted(account).callCount(Op::listLabels), 1u);
    EXPECT_EQ(listings(), 2u);
    EXPECT_EQ(model->sidebarSelection()->ref, inboxRef());
}

// With 101 messages at 25 per page: page 0 shows rows 1–25, and the next page asks for offset 25,
// limit 25 without a forced check. Going back reuses the cached page 0.
TEST_F(PagingTest, PagesThroughTheMailbox) {
    start();
    await(model->reload());
    EXPECT_EQ(model->messages().size(), 25u);
    EXPECT_TRUE(model->hasNextPage());
    EXPECT_EQ(model->total(), 101);
    // Each number goes through the current QLocale, joined by an en dash, so the label matches
    // whatever the test locale's digit grouping is.
    EXPECT_EQ(model->pageLabel().toStdString(), QLocale().toString(1).toStdString() + "\u2013" +
                                                    QLocale().toString(25).toStdString() + " of " +
                                                    QLocale().toString(101).toStdString());

    await(model->nextPage());
    EXPECT_EQ(model->pageIndex(), 1);
    auto call = *scripted(account).lastCall(Op::listMessages);
    EXPECT_EQ(call.offset, 25);
    EXPECT_EQ(call.limit, 25);
    EXPECT_FALSE(call.flag);

    // A page already fetched is shown again without the server.
    await(model->previousPage());
    EXPECT_EQ(model->pageIndex(), 0);
    EXPECT_EQ(model->messages().front().id, "m1");
    EXPECT_EQ(listings(), 2u);

    // The model first asks lastPageOffset with the page size, then lists from there. For 101
    // messages that offset is 100, so the page index is 100 / 25 = 4 and the page holds only
    // "m101".
    await(model->lastPage());
    EXPECT_EQ(scripted(account).lastCall(Op::lastPageOffset)->limit, 25);
    EXPECT_EQ(scripted(account).lastCall(Op::listMessages)->offset, 100);
    EXPECT_EQ(model->pageIndex(), 4);
    EXPECT_EQ(idsOf(model->messages()), (std::vector<std::string>{"m101"}));
    EXPECT_FALSE(model->hasNextPage());
    EXPECT_FALSE(model->isLoading());

    // No next page, so nothing happens.
    const auto before = listings();
    await(model->nextPage());
    EXPECT_EQ(listings(), before);

    // reload() goes back to page 0 and forces a server check, unlike nextPage() above.
    await(model->reload());
    EXPECT_EQ(model->pageIndex(), 0);
    call = *scripted(account).lastCall(Op::listMessages);
    EXPECT_EQ(call.offset, 0);
    EXPECT_TRUE(call.flag);
}

// Another client expunges on page 1 while page 2 is fetched: the total
// moved, so going back asks the server rather than showing the page as it
// was, with the expunged message in it.
TEST_F(PagingTest, AMovedTotalDropsThePagesFetchedBefore) {
    // The server total falls from 101 to 100 after page 0 is cached. Page 1's answer carries 100,
    // which drops page 0, so going back costs one listing and shows rows without "m3". Page 1 and
    // the refetched page 0 share the total 100, so both then stay cached.
    start();
    await(model->reload());
    ASSERT_EQ(model->messages()[2].id, "m3");
    auto fewer = inbox(account, 101);
    fewer.erase(fewer.begin() + 2);
    scripted(account).setMessages(inboxRef(), fewer);
    await(model->nextPage());
    ASSERT_EQ(model->total(), 100);
    const auto before = listings();
    await(model->previousPage());
    EXPECT_EQ(listings(), before + 1);
    EXPECT_EQ(model->messages().size(), 25u);
    for (const MessageSummary& message : model->messages()) {
        EXPECT_NE(message.id, "m3");
    }

    // An unchanged total keeps the pages: back and forth needs no server.
    await(model->nextPage());
    await(model->previousPage());
    EXPECT_EQ(listings(), before + 1);
}

// The same, when the stored page shown while the server was slow already
// carried the new total: the pages fetched before it still go.
TEST_F(PagingTest, AMovedTotalDropsThePagesFetchedBeforeAfterAStoredPageShowedIt) {
    // Page 2's server answer is held, and the provider's stored page for it already reports 100.
    // Pages 0 and 1 must be dropped when the stored page is shown. By the time the server answer
    // lands, the total it brings no longer differs from the one shown.
    start();
    await(model->reload());
    await(model->nextPage());
    ASSERT_EQ(model->pageCache().size(), 2u);
    auto fewer = inbox(account, 101);
    fewer.erase(fewer.begin() + 2);
    scripted(account).setMessages(inboxRef(), fewer);
    MessagePage stored;
    stored.messages = std::vector<MessageSummary>(fewer.begin() + 50, fewer.begin() + 75);
    stored.hasMore = true;
    stored.total = 100;
    scripted(account).setCachedPage(stored);
    const auto slow = scripted(account).holdNext(Op::listMessages);
    launch([this]() -> QCoro::Task<> { co_await model->nextPage(); });
    // The stored page only shows once the model has stopped waiting for the held server call. So
    // the wait allows serverPatience plus ten seconds of slack.
    ASSERT_TRUE(waitUntil([&] { return model->total() == 100; },
                          AppModel::serverPatience + std::chrono::seconds(10)));
    slow->open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(model->pageIndex(), 2);
    EXPECT_FALSE(model->pageCache().contains(0));
    EXPECT_FALSE(model->pageCache().contains(1));
    const auto before = listings();
    await(model->previousPage());
    await(model->previousPage());
    EXPECT_EQ(listings(), before + 2);
    for (const MessageSummary& message : model->messages()) {
        EXPECT_NE(message.id, "m3");
    }
}

// The pages kept are the most recently visited ones: past the limit the
// least recently visited goes, and visiting it again asks the server for the
// same rows.
TEST_F(PagingTest, KeepsTheMostRecentlyVisitedPagesUpToTheLimit) {
    // The inbox gets two pages more than keptPages, so page index kept exists and can force an
    // eviction. With keptPages at 4, for example: pages 0–3 are cached. Revisiting 0 makes 1 the
    // least recent, so page 4 evicts it, leaving {0,2,3,4}. Page 1 then comes back from the server
    // and evicts 2, leaving {0,1,3,4}, and page 4 is still cached.
    const int kept = static_cast<int>(AppModel::keptPages);
    scripted(account).setMessages(inboxRef(), inbox(account, (kept + 2) * 25));
    start();
    const auto keys = [&] {
        std::vector<int> out;
        for (const auto& [index, page] : model->pageCache()) {
            out.push_back(index);
        }
        return out;
    };
    const auto range = [](int first, int last) {
        std::vector<int> out;
        for (int index = first; index <= last; ++index) {
            out.push_back(index);
        }
        return out;
    };
    await(model->reload());
    for (int index = 1; index < kept; ++index) {
        await(model->loadPage(index, false));
    }
    ASSERT_EQ(keys(), range(0, kept - 1));
    // Page 1's rows are saved now, so the refetch after its eviction can be shown to return the
    // same rows.
    const auto firstRows = idsOf(model->pageCache().at(1).messages);

    struct Visit {
        int index;
        bool fetched;          // the server was asked
        std::vector<int> kept; // pages kept afterwards
    };
    // keys() yields indexes in ascending order, so each expected set is sorted after the extra
    // index is added.
    auto keptAfter = [&](std::vector<int> pages, int extra) {
        pages.push_back(extra);
        std::sort(pages.begin(), pages.end());
        return pages;
    };
    const std::vector<Visit> visits = {
        // Page 0 is visited again, so page 1 is now the least recent one.
        {0, false, range(0, kept - 1)},
        {kept, true, keptAfter(range(2, kept), 0)},
        // Page 1 was let go: the server is asked again, and page 2 goes.
        {1, true, keptAfter(keptAfter(range(3, kept), 0), 1)},
        {kept, false, keptAfter(keptAfter(range(3, kept), 0), 1)},
    };
    for (const Visit& visit : visits) {
        const auto before = listings();
        await(model->loadPage(visit.index, false));
        EXPECT_EQ(listings(), before + (visit.fetched ? 1 : 0)) << "page " << visit.index;
        EXPECT_EQ(model->pageIndex(), visit.index);
        EXPECT_EQ(keys(), visit.kept) << "after page " << visit.index;
    }
    // Page 1 is cached again by now. The label proves it is shown as rows 26–50 of the whole
    // mailbox.
    await(model->loadPage(1, false));
    EXPECT_EQ(idsOf(model->messages()), firstRows);
    EXPECT_EQ(model->pageLabel().toStdString(),
              QLocale().toString(26).toStdString() + "\u2013" +
                  QLocale().toString(50).toStdString() + " of " +
                  QLocale().toString((kept + 2) * 25).toStdString());
}

// A stored page size of 50 reaches the provider as the limit, and the search text reaches it with
// its surrounding spaces and tabs trimmed. The stored value 40 still yields limit 25, so 40 is not
// taken as the page size. Text that is only whitespace sends no query at all.
TEST_F(PagingTest, PageSizeAndQueryComeFromPreferencesAndSearchText) {
    preferences->setValue("pageSize", 50);
    start();
    model->setSearchText(" \tm1\t ");
    await(model->loadPage(0, true));
    const auto call = *scripted(account).lastCall(Op::listMessages);
    EXPECT_EQ(call.limit, 50);
    EXPECT_EQ(call.query, "m1");
    preferences->setValue("pageSize", 40);
    model->setSearchText(" \t");
    await(model->loadPage(0, true));
    EXPECT_EQ(scripted(account).lastCall(Op::listMessages)->limit, 25);
    EXPECT_FALSE(scripted(account).lastCall(Op::listMessages)->query);
}

// reload and nextPage made two listings, and the held loadPage(1) is the third. While it is
// pending, every paging command returns without listing or asking lastPageOffset, so the count
// stays at 3.
TEST_F(PagingTest, PagingCommandsDoNothingWhileLoading) {
    start();
    await(model->reload());
    await(model->nextPage());
    const auto gate = scripted(account).holdNext(Op::listMessages);
    launch([this]() -> QCoro::Task<> { co_await model->loadPage(1, true); });
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }, 5000));
    ASSERT_TRUE(model->isLoading());
    await(model->nextPage());
    await(model->previousPage());
    await(model->reload());
    await(model->lastPage());
    EXPECT_EQ(listings(), 3u);
    EXPECT_EQ(scripted(account).callCount(Op::lastPageOffset), 0u);
    gate->open();
    ASSERT_TRUE(idle());
}

// A page that reports no total keeps the 101 from the earlier page rather than clearing it.
TEST_F(PagingTest, APageWithoutTotalKeepsTheLastOne) {
    start();
    await(model->reload());
    scripted(account).reportTotal(false);
    await(model->loadPage(1, true));
    EXPECT_EQ(model->total(), 101);
}

// Two server fetches in a row: only the newer one's answer counts, whichever
// arrives first, and only it ends the loading state.
TEST_F(PagingTest, ANewerFetchOvertakesAnOlderOne) {
    struct Case {
        const char* name;
        bool olderFirst;
        bool olderFails;
    };
    const Case cases[] = {{"newer answers first", false, false},
                          {"older answers first", true, false},
                          {"older fails after the newer", false, true},
                          {"older fails first", true, true}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the inbox selected and settled, so the reload has an inbox fetch
        // to make and the previous case's tasks have ended.
        model->select(SidebarItem{account.id, inboxRef()});
        ASSERT_TRUE(idle());
        auto& provider = scripted(account);
        ScriptedMailProvider::Step olderStep;
        olderStep.hold = true;
        if (c.olderFails) {
            olderStep.error = std::make_exception_ptr(MailError::protocolError("late"));
        }
        // The scripted step is queued before the hold, so the reload's listing meets the older
        // step and the sent listing meets the newer one.
        const auto older = provider.script(Op::listMessages, std::move(olderStep));
        const auto newer = provider.holdNext(Op::listMessages);
        launch([this]() -> QCoro::Task<> { co_await model->reload(); });
        ASSERT_TRUE(waitUntil([&] { return older->reached(); }, 5000));
        model->select(SidebarItem{account.id, sentRef});
        ASSERT_TRUE(waitUntil([&] { return newer->reached(); }, 5000));
        EXPECT_TRUE(model->isLoading());
        if (c.olderFirst) {
            older->open();
            // runningTasks() dropping to 1 means the answered fetch's task has finished while the
            // other is still held.
            ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 1; }, 5000));
            EXPECT_TRUE(model->messages().empty());
            EXPECT_TRUE(model->isLoading()) << "only the newest fetch ends loading";
            newer->open();
        } else {
            newer->open();
            ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 1; }, 5000));
            older->open();
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(idsOf(model->messages()), (std::vector<std::string>{"s1", "s2"}));
        EXPECT_EQ(model->total(), 2);
        EXPECT_FALSE(model->errorMessage());
        EXPECT_EQ(model->pageCache().size(), 1u);
    }
}

// A fetch for the old mailbox must not land in a mailbox that has no provider.
TEST_F(PagingTest, AFetchStillRunningDoesNotLandInAMailboxWithoutProvider) {
    // With no Google client ID the Google account gets no provider. Selecting its inbox therefore
    // ends loading at once while the IMAP reload is still held.
    build.googleClientID.clear();
    const Account google = addAccount(ProviderKind::google);
    start();
    const auto gate = scripted(account).holdNext(Op::listMessages);
    launch([this]() -> QCoro::Task<> { co_await model->reload(); });
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }, 5000));
    model->select(SidebarItem{google.id, inboxRef()});
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 1; }, 5000));
    EXPECT_FALSE(model->isLoading());
    gate->open();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->messages().empty());
    // The released IMAP answer leaves no rows, cached page, total, error or reauth mark behind.
    EXPECT_TRUE(model->pageCache().empty());
    EXPECT_FALSE(model->total());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(model->needsReauth().empty());
}

// A held lastPageOffset answer for the inbox arrives after the sent mailbox was selected. The
// model neither lists the inbox from that offset nor moves off page 0.
TEST_F(PagingTest, AStaleLastPageAnswerChangesNothing) {
    start();
    await(model->reload());
    const auto gate = scripted(account).holdNext(Op::lastPageOffset);
    launch([this]() -> QCoro::Task<> { co_await model->lastPage(); });
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }, 5000));
    model->select(SidebarItem{account.id, sentRef});
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 1; }, 5000));
    EXPECT_EQ(idsOf(model->messages()), (std::vector<std::string>{"s1", "s2"}));
    gate->open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(idsOf(model->messages()), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(scripted(account).lastCall(Op::listMessages)->mailbox, sentRef);
    EXPECT_EQ(model->pageIndex(), 0);
}

// A failed listing keeps the 25 rows on screen. notSignedIn marks the fetch's account for reauth
// instead of setting the error message, and loading ends either way.
TEST_F(PagingTest, FailuresKeepTheListAndReachTheHandlerWithTheFetchsAccount) {
    start();
    await(model->reload());
    scripted(account).failNext(Op::listMessages, MailError::notSignedIn());
    await(model->loadPage(0, true));
    EXPECT_EQ(model->messages().size(), 25u);
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->isLoading());

    // The next good page clears the mark, even when it is empty.
    scripted(account).setMessages(inboxRef(), {});
    await(model->loadPage(0, true));
    EXPECT_FALSE(model->needsReauth().contains(account.id));

    // A rateLimited failure on lastPageOffset shows its errorDescription as the error message.
    scripted(account).failNext(Op::lastPageOffset, MailError::rateLimited());
    await(model->lastPage());
    EXPECT_EQ(model->errorMessage(), MailError::rateLimited().errorDescription());
    EXPECT_FALSE(model->isLoading());
}

// A page built from stored data carries the offline error beside its rows. The model shows the
// three rows and also reports the error.
TEST_F(PagingTest, APageFromStoredDataIsShownAndItsFailureReported) {
    start();
    await(model->reload());
    MessagePage stored;
    stored.messages = inbox(account, 3);
    stored.total = 3;
    stored.offlineError =
        std::make_exception_ptr(MailError::protocolError("The server closed the connection."));
    ScriptedMailProvider::Step step;
    step.page = stored;
    scripted(account).script(Op::listMessages, step);
    await(model->loadPage(0, true));
    EXPECT_EQ(model->messages().size(), 3u);
    EXPECT_EQ(model->errorMessage(),
              MailError::protocolError("The server closed the connection.").errorDescription());
    EXPECT_FALSE(model->isLoading());
}

TEST_F(PagingTest, PageLabel) {
    // US English fixes the digit grouping the expected strings use. The default locale is restored
    // at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        int messages;
        int pageIndex;
        std::optional<std::int64_t> total;
        bool hasMore;
        int pageSize;
        const char* expected;
    };
    // First row = pageIndex × pageSize + 1 and last = first + messages − 1, for example 2 × 25 + 1
    // = 51 to 57. With no total and no further page, the total shown is that last row. With more
    // pages and no total it reads "many", and an empty page gives an empty label.
    const Case cases[] = {
        {0, 0, 10, true, 25, ""},
        {25, 0, std::nullopt, true, 25, "1\u201325 of many"},
        {7, 2, std::nullopt, false, 25, "51\u201357 of 57"},
        {25, 0, 1234, true, 25, "1\u201325 of 1,234"},
        {50, 40, 1000000, true, 50, "2,001\u20132,050 of 1,000,000"},
    };
    start();
    for (const auto& c : cases) {
        preferences->setValue("pageSize", c.pageSize);
        model->setMessages(inbox(account, c.messages));
        model->setPageIndex(c.pageIndex);
        model->setTotal(c.total);
        model->setHasNextPage(c.hasMore);
        EXPECT_EQ(model->pageLabel().toStdString(), c.expected);
    }
    QLocale::setDefault(QLocale::system());
}

TEST_F(PagingTest, HandleError) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool withAccount;
        bool accountListed;
        std::optional<std::string> message;
        bool marked;
    };
    const std::string notSignedIn = "This account needs to sign in again.";
    // A listed account with notSignedIn is only marked. With no account, the text goes to the
    // error message instead. An account id not in the list gets neither. cancelled is silent.
    // Other mail errors show their description, and a keychain error with no account shows its
    // what() text.
    const Case cases[] = {
        {"not signed in, with account", std::make_exception_ptr(MailError::notSignedIn()), true,
         true, std::nullopt, true},
        {"not signed in, no account", std::make_exception_ptr(MailError::notSignedIn()), false,
         true, notSignedIn, false},
        {"not signed in, removed account", std::make_exception_ptr(MailError::notSignedIn()), true,
         false, std::nullopt, false},
        {"cancelled", std::make_exception_ptr(MailError::cancelled()), true, true, std::nullopt,
         false},
        {"server error", std::make_exception_ptr(MailError::http(500, "boom")), true, true,
         "Server error 500: boom", false},
        {"keyring", std::make_exception_ptr(KeychainError(KeychainError::locked, "Locked.")), false,
         true, std::string(KeychainError(KeychainError::locked, "Locked.").what()), false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are cleared per case so one case's message or mark cannot satisfy the next case's
        // checks.
        model->setErrorMessage(std::nullopt);
        model->setNeedsReauth({});
        // A random UUID stands for an account the model does not list, as in the removed-account
        // case.
        const UUID id = c.accountListed ? account.id : UUID::random();
        model->handleError(c.error, c.withAccount ? std::optional<UUID>(id) : std::nullopt);
        EXPECT_EQ(model->errorMessage(), c.message);
        EXPECT_EQ(model->needsReauth().contains(id), c.marked);
    }
}

} // namespace
} // namespace qp::test
