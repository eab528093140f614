/*
 * Tests AppModel's message actions against a scripted IMAP provider. Removals (archive, trash)
 * change the rows, the selection, the total and the page cache at once, then either reload the
 * page or put everything back when they fail. Read and star toggles also show their result at
 * once, reach the server one after another, and on failure put back only their own values, on
 * their own account, mailbox and page. Each test holds server operations at gates so it can check
 * the state before the answer, then releases them and waits until the model is idle.
 */
#include "ActionsFixture.hpp"
#include "net/NetworkError.hpp"
#include "support/EventLoopWait.hpp"

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// `sentShown` waits up to 10000 ms until the Sent rows s1 and s2 are listed and loading has
// stopped.
class ActionsTest : public ActionsFixture {
protected:
    // The Sent page has arrived (while an action's task may still be held).
    bool sentShown() {
        return waitUntil(
            [&] {
                return idsOf(model->messages()) == Ids{"s1", "s2"} && !model->isLoading();
            },
            10000);
    }
};

// One removal case: the ids removed, the selection before and the expected selection after, and
// the ids left on the page.
struct NextSelectionCase {
    const char* name;
    std::set<std::string> removed;
    std::set<std::string> selectedBefore;
    std::set<std::string> selectedAfter;
    Ids left;
};

// In the cases, removing m3 selects the next row, m4. Removing the last row selects the row before
// it. Removing m2 and m4 selects m3. Removing x9, which is not on the page, keeps the selection,
// yet the total still drops from 5 to 4.
TEST_F(ActionsTest, RemovalMovesTheSelectionOnAndLowersTheTotal) {
    const std::vector<NextSelectionCase> cases = {
        {"third of five", {"m3"}, {"m3"}, {"m4"}, {"m1", "m2", "m4", "m5"}},
        {"the last", {"m5"}, {"m5"}, {"m4"}, {"m1", "m2", "m3", "m4"}},
        {"all", {"m1", "m2", "m3", "m4", "m5"}, {"m1"}, {}, {}},
        {"second and fourth", {"m2", "m4"}, {"m2", "m4"}, {"m3"}, {"m1", "m3", "m5"}},
        {"not on the page", {"x9"}, {"m2"}, {"m2"}, {"m1", "m2", "m3", "m4", "m5"}},
    };
    startWithInbox(5);
    const auto page = model->messages();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same five rows and a total of 5, because the previous
        // case's removal changed both.
        model->setMessages(page);
        model->setTotal(5);
        model->setSelection(c.selectedBefore);
        std::vector<MessageSummary> removed;
        for (const auto& id : c.removed) {
            removed.push_back(ScriptedMailProvider::summary(account.id, id));
        }
        // The archive call is held so the assertions below see the state before the server
        // answers.
        const auto gate = server().holdNext(Op::archive);
        model->removeMessages(removed, AppModel::archive);
        // At once, before the server has answered.
        EXPECT_EQ(idsOf(model->messages()), c.left);
        EXPECT_EQ(model->selection(), c.selectedAfter);
        EXPECT_EQ(model->total(), 5 - static_cast<std::int64_t>(c.removed.size()));
        ASSERT_TRUE(release(gate));
        ASSERT_TRUE(idle());
        const auto call = server().lastCall(Op::archive);
        // The server receives exactly the removed ids, including ones that were not on the page.
        EXPECT_EQ(std::set<std::string>(call->ids.begin(), call->ids.end()), c.removed);
    }
}

// x9 is open in the reader but is not in the list. Removing it closes the reader, leaves the
// selection on m2 and lowers the total from 5 to 4.
TEST_F(ActionsTest, RemovingTheReadersMessageClosesItEvenWhenItIsNotListed) {
    startWithInbox(5);
    // The reader shows a message that a refresh has dropped from the page.
    auto gone = ScriptedMailProvider::summary(account.id, "x9");
    gone.isRead = true;
    model->openInReader(gone);
    model->setSelection({"m2"});
    model->removeMessages({gone}, AppModel::trash);
    EXPECT_TRUE(model->path().empty());
    EXPECT_EQ(model->selection(), (std::set<std::string>{"m2"}));
    EXPECT_EQ(model->total(), 4);

    // The shown message that is listed: the reader closes, the next one is selected.
    model->openInReader(row("m3"));
    model->removeMessages({row("m3")}, AppModel::trash);
    EXPECT_TRUE(model->path().empty());
    EXPECT_EQ(model->selection(), (std::set<std::string>{"m4"}));
    ASSERT_TRUE(idle());
    // Both removals reached the server.
    EXPECT_EQ(server().callCount(Op::trash), 2u);
}

// Four removals against a total of 3 give 0, not -1.
TEST_F(ActionsTest, TotalIsFlooredAtZeroAndLeftUnknownWhenUnknown) {
    startWithInbox(3);
    const auto gate = server().holdNext(Op::archive);
    auto removed = model->messages();
    removed.push_back(ScriptedMailProvider::summary(account.id, "x9"));
    model->removeMessages(removed, AppModel::archive);
    EXPECT_EQ(model->total(), 0);
    ASSERT_TRUE(release(gate));
    ASSERT_TRUE(idle());

    // With the total unknown and the server reporting none, a removal leaves it unknown.
    model->setTotal(std::nullopt);
    server().reportTotal(false);
    model->removeMessages({model->messages().front()}, AppModel::archive);
    EXPECT_EQ(model->total(), std::nullopt);
}

// With 60 messages and pages of 25, page 1 holds m26 to m50. Removing m26 and m27 leaves 23 rows,
// and only page 1 stays cached.
TEST_F(ActionsTest, RemovalKeepsOnlyTheCurrentPageCachedThenReloadsIt) {
    startWithInbox(60);
    await(model->nextPage());
    ASSERT_EQ(model->pageCache().size(), 2u);
    const auto gate = server().holdNext(Op::archive);
    model->removeMessages({row("m26"), row("m27")}, AppModel::archive);
    ASSERT_EQ(model->pageCache().size(), 1u);
    const auto& cached = model->pageCache().at(1);
    EXPECT_EQ(cached.messages, model->messages());
    EXPECT_EQ(cached.messages.size(), 23u);
    EXPECT_TRUE(cached.hasMore);
    EXPECT_EQ(cached.total, 60);

    // The server took them away: later messages move up on the reload.
    auto left = inbox(account, 60);
    // Indices 25 and 26 are m26 and m27, so the server now has 58 messages.
    left.erase(left.begin() + 25, left.begin() + 27);
    server().setMessages(inboxRef(), left);
    const auto listingsBefore = server().callCount(Op::listMessages);
    ASSERT_TRUE(release(gate));
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().callCount(Op::sidebarCounts), 1u);
    ASSERT_EQ(server().callCount(Op::listMessages), listingsBefore + 1);
    const auto reload = *server().lastCall(Op::listMessages);
    // The forced reload at offset 25 returns m28 to m52, which is 25 rows.
    EXPECT_EQ(reload.offset, 25);
    EXPECT_TRUE(reload.flag);
    EXPECT_EQ(model->messages().size(), 25u);
    EXPECT_EQ(model->messages().back().id, "m52");

    // Page 0 was dropped, so going back asks the server again.
    await(model->previousPage());
    EXPECT_EQ(server().callCount(Op::listMessages), listingsBefore + 2);
}

// Page 1 of 30 holds m26 to m30. After all five are trashed and the server shrinks to 25, the
// forced reload at offset 25 comes back empty, so the model loads page 0 with a forced listing.
TEST_F(ActionsTest, AnEmptiedLastPageLoadsThePageBefore) {
    startWithInbox(30);
    await(model->nextPage());
    const auto gate = server().holdNext(Op::trash);
    model->removeMessages(model->messages(), AppModel::trash);
    EXPECT_TRUE(model->messages().empty());
    server().setMessages(inboxRef(), inbox(account, 25));
    ASSERT_TRUE(release(gate));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->pageIndex(), 0);
    EXPECT_EQ(model->messages().size(), 25u);
    const auto calls = server().calls();
    std::vector<std::int64_t> forcedOffsets;
    for (const auto& call : calls) {
        if (call.op == Op::listMessages && call.flag) {
            forcedOffsets.push_back(call.offset);
        }
    }
    ASSERT_GE(forcedOffsets.size(), 2u);
    EXPECT_EQ(forcedOffsets[forcedOffsets.size() - 2], 25);
    EXPECT_EQ(forcedOffsets.back(), 0);
}

// The user returns to page 0 while the archive is held, so when it succeeds no listing follows,
// only the sidebar counts.
TEST_F(ActionsTest, NoPageIsReloadedWhenTheUserPagedBeforeTheAnswer) {
    startWithInbox(30);
    await(model->nextPage());
    const auto gate = server().holdNext(Op::archive);
    model->removeMessages({row("m26")}, AppModel::archive);
    await(model->previousPage());
    ASSERT_EQ(model->pageIndex(), 0);
    const auto listingsBefore = server().callCount(Op::listMessages);
    ASSERT_TRUE(release(gate));
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().callCount(Op::sidebarCounts), 1u) << "the counts are still refreshed";
    EXPECT_EQ(server().callCount(Op::listMessages), listingsBefore);
}

// Holding the refresh's listing shows that a failed removal brings back the original rows and sets
// the error text, "Mail protocol error: " plus the step's text, before any refreshed page arrives.
// The refresh then reloads the labels once and lists the page with a forced listing.
TEST_F(ActionsTest, AFailedRemovalShowsTheRowsAgainThenRefreshesEverything) {
    startWithInbox(5);
    const auto original = model->messages();
    const auto labelLoads = server().callCount(Op::listLabels);
    const auto failing = holdThenFail(Op::archive, "no archive here");
    model->removeMessages({row("m2")}, AppModel::archive);
    ASSERT_EQ(model->messages().size(), 4u);
    const auto refreshed = server().holdNext(Op::listMessages);
    ASSERT_TRUE(release(failing));
    // Before the refresh's page arrives the rows are back.
    ASSERT_TRUE(waitUntil([&] { return refreshed->reached(); }, 10000));
    EXPECT_EQ(model->messages(), original);
    EXPECT_EQ(model->errorMessage(), "Mail protocol error: no archive here");
    refreshed->open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().callCount(Op::listLabels), labelLoads + 1);
    EXPECT_EQ(server().lastCall(Op::listMessages)->flag, true);
}

// Both archive calls fail with a network error. Together the two removals lower the total from 5
// to 3, and each failure brings back one row and one count, so after each release the total equals
// the number of rows shown.
TEST_F(ActionsTest, OverlappingRemovalsThatFailPutBackEveryRowAndTheWholeTotal) {
    startWithInbox(5);
    const auto original = model->messages();
    // Both never reach the server; the second is asked while the first waits.
    std::vector<std::shared_ptr<Gate>> gates;
    for (int i = 0; i < 2; ++i) {
        ScriptedMailProvider::Step step;
        step.hold = true;
        step.error = std::make_exception_ptr(NetworkError("Connection refused"));
        gates.push_back(server().script(Op::archive, std::move(step)));
    }
    model->removeMessages({row("m2")}, AppModel::archive);
    model->removeMessages({row("m4")}, AppModel::archive);
    ASSERT_EQ(model->total(), 3);
    for (const auto& gate : gates) {
        const auto shown = model->messages().size();
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return model->messages().size() == shown + 1; }));
        EXPECT_EQ(model->total(), static_cast<std::int64_t>(model->messages().size()));
    }
    EXPECT_EQ(model->messages(), original);
    EXPECT_EQ(model->total(), 5);
}

// The failure comes after the user has moved to Sent, so the Sent rows are left alone and the
// refresh lists Sent rather than the inbox.
TEST_F(ActionsTest, AFailedRemovalLeavesAnotherMailboxAlone) {
    startWithInbox(5);
    const auto failing = holdThenFail(Op::archive);
    model->removeMessages({row("m2")}, AppModel::archive);
    model->select(SidebarItem{account.id, sentRef});
    ASSERT_TRUE(sentShown());
    const auto refreshed = server().holdNext(Op::listMessages);
    ASSERT_TRUE(release(failing));
    ASSERT_TRUE(waitUntil([&] { return refreshed->reached(); }, 10000));
    EXPECT_EQ(idsOf(model->messages()), (Ids{"s1", "s2"}));
    EXPECT_TRUE(model->errorMessage());
    refreshed->open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().lastCall(Op::listMessages)->mailbox, sentRef);
}

enum class Order { failureFirst, successFirst };

// Each order runs on a fresh model: the iteration ends with TearDown, clears the accounts and
// replaces the factory, so the next `startWithInbox` starts clean.
TEST_F(ActionsTest, AFailedFlagChangePutsBackOnlyItsOwnValues) {
    for (const Order order : {Order::failureFirst, Order::successFirst}) {
        SCOPED_TRACE(order == Order::failureFirst ? "failure first" : "success first");
        startWithInbox(3);
        const auto failing = holdThenFail(Op::setRead);
        const auto starring = server().holdNext(Op::setStarred);
        // Changes reach the server in the order they were made.
        if (order == Order::failureFirst) {
            model->toggleRead({row("m1"), row("m2")});
            model->toggleStar({row("m1")});
        } else {
            model->toggleStar({row("m1")});
            model->toggleRead({row("m1"), row("m2")});
        }
        EXPECT_TRUE(row("m1").isRead);
        EXPECT_TRUE(row("m2").isRead);
        EXPECT_TRUE(row("m1").isStarred);
        // The change is written into the cached page as well as onto the rows.
        EXPECT_EQ(model->pageCache().at(0).messages, model->messages());
        if (order == Order::failureFirst) {
            ASSERT_TRUE(release(failing));
            ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }, 5000));
            ASSERT_TRUE(release(starring));
        } else {
            ASSERT_TRUE(release(starring));
            ASSERT_TRUE(waitUntil([&] { return server().callCount(Op::setStarred) == 1; }, 5000));
            ASSERT_TRUE(release(failing));
        }
        ASSERT_TRUE(idle());
        EXPECT_FALSE(row("m1").isRead);
        EXPECT_FALSE(row("m2").isRead);
        EXPECT_TRUE(row("m1").isStarred) << "the other action's change stays";
        EXPECT_EQ(model->pageCache().at(0).messages, model->messages());
        // A failed flag change restores values in place; nothing is reloaded.
        EXPECT_EQ(server().callCount(Op::sidebarCounts), 0u) << "nothing reloaded";
        TearDown();
        accounts.clear();
        factory = std::make_shared<ScriptedFactory>();
    }
}

// After the move to Sent, a Sent row that shares the id m1 is starred. The inbox's failed star
// must not unstar it.
TEST_F(ActionsTest, AFailedFlagChangeLeavesAnotherMailboxAlone) {
    startWithInbox(3);
    const auto failing = holdThenFail(Op::setStarred);
    model->toggleStar({row("m1")});
    model->select(SidebarItem{account.id, sentRef});
    ASSERT_TRUE(sentShown());
    auto shown = model->messages();
    shown.front().id = "m1"; // same id in another mailbox
    shown.front().isStarred = true;
    model->setMessages(shown);
    ASSERT_TRUE(release(failing));
    ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }, 5000));
    EXPECT_TRUE(model->messages().front().isStarred);
}

// Text typed into the search field changes nothing on screen until it is
// submitted: a flag change that fails meanwhile is still put back. A
// submitted search lists other rows, which the failure leaves alone.
TEST_F(ActionsTest, AFailedFlagChangeIsPutBackWhileASearchIsOnlyTyped) {
    // The text typed into the search field is never submitted, so the failed star is still put
    // back on m1.
    startWithInbox(3);
    const auto failing = holdThenFail(Op::setStarred);
    model->toggleStar({row("m1")});
    model->setSearchText("fro");
    model->setSearchText("from");
    ASSERT_TRUE(release(failing));
    ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_FALSE(row("m1").isStarred);
    EXPECT_EQ(model->pageCache().at(0).messages, model->messages());

    // Clearing the error lets the wait below detect the second failure rather than the first.
    model->setErrorMessage(std::nullopt);
    const auto second = holdThenFail(Op::setStarred);
    auto searched = row("m2");
    model->toggleStar({searched});
    // The page is reloaded, and then the rows are replaced with `searched` already starred. The
    // failed change leaves that row starred.
    model->resetPaging();
    await(model->loadPage(0, true));
    searched.isStarred = true; // as the searched listing has it
    model->setMessages({searched});
    ASSERT_TRUE(release(second));
    ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_TRUE(model->messages().front().isStarred);
}

// A page the server read before a flag change reached it lands after the
// change was made: the row keeps the change (so does the cached page), and a
// change that then fails still puts the old value back.
TEST_F(ActionsTest, APageReadBeforeAFlagChangeReachedTheServerKeepsTheChange) {
    // The reload is held after it reaches the server. The star is made while the reload is held,
    // so the page that lands was read before the change reached the server.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the change fails" : "the change succeeds");
        startWithInbox(3);
        const auto listing = server().holdNext(Op::listMessages);
        // The reload is spawned rather than awaited, so the test can go on while its listing is
        // held.
        model->spawnTask([this]() -> QCoro::Task<> { co_await model->reload(); });
        ASSERT_TRUE(waitUntil([&] { return listing->reached(); }));
        const auto starring =
            fails ? holdThenFail(Op::setStarred) : server().holdNext(Op::setStarred);
        model->toggleStar({row("m1")});
        ASSERT_TRUE(row("m1").isStarred);
        listing->open();
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        EXPECT_TRUE(row("m1").isStarred) << "undone by the page read before it";
        EXPECT_FALSE(row("m2").isStarred);
        EXPECT_EQ(model->pageCache().at(0).messages, model->messages());
        ASSERT_TRUE(release(starring));
        ASSERT_TRUE(idle());
        // Once the change is answered, the row is starred only if the change succeeded.
        EXPECT_EQ(row("m1").isStarred, !fails);
        EXPECT_EQ(model->pageCache().at(0).messages, model->messages());
        TearDown();
        accounts.clear();
        factory = std::make_shared<ScriptedFactory>();
    }
}

// Two IMAP accounts name their messages alike ("1:INBOX" on both servers): a
// change still on its way to one account's server is not laid over the
// other account's rows that share its id.
TEST_F(ActionsTest, AChangeInFlightStaysOnItsOwnAccount) {
    // Both accounts list ids m1 to m3. The star on the first account's m1 is held at the server
    // while the other account's inbox is shown.
    account = addAccount(ProviderKind::imap);
    const Account other = addAccount(ProviderKind::imap);
    scripted(account).setMessages(inboxRef(), inbox(account, 3));
    scripted(other).setMessages(inboxRef(), inbox(other, 3));
    start();
    await(model->reload());
    ASSERT_EQ(model->sidebarSelection(), (SidebarItem{account.id, inboxRef()}));
    const auto starring = server().holdNext(Op::setStarred);
    model->toggleStar({row("m1")});
    ASSERT_TRUE(waitUntil([&] { return starring->reached(); }));

    model->select(SidebarItem{other.id, inboxRef()});
    ASSERT_TRUE(waitUntil([&] {
        return !model->messages().empty() && model->messages().front().accountID == other.id &&
               !model->isLoading();
    }));
    // Neither the other account's row nor its cached page takes the first account's pending star,
    // and its server is never asked.
    EXPECT_FALSE(row("m1").isStarred) << "the first account's change shows on the other's row";
    EXPECT_FALSE(model->pageCache().at(0).messages.front().isStarred);
    ASSERT_TRUE(release(starring));
    ASSERT_TRUE(idle());
    EXPECT_EQ(scripted(other).callCount(Op::setStarred), 0u);
}

// The user pages on before the server refuses a flag change: the page the
// row is on, kept for going back, gets the old value back too.
TEST_F(ActionsTest, AFailedFlagChangeIsPutBackOnThePageLeftBehind) {
    // Starring m1 on page 0 fails after the user has moved to page 1. Going back makes no new
    // listing, so the cached page 0 is shown, and it has m1 unstarred.
    startWithInbox(60);
    const auto starring = holdThenFail(Op::setStarred);
    model->toggleStar({row("m1")});
    await(model->nextPage());
    ASSERT_EQ(model->pageIndex(), 1);
    ASSERT_TRUE(release(starring));
    ASSERT_TRUE(idle());
    const auto listings = server().callCount(Op::listMessages);
    await(model->previousPage());
    ASSERT_EQ(server().callCount(Op::listMessages), listings) << "the page came from the server";
    EXPECT_FALSE(row("m1").isStarred) << "the refused change shows on the page gone back to";
}

// A refused change puts back the values from before it, but a newer change
// to the same row still on its way keeps its value on the row.
TEST_F(ActionsTest, AFailedFlagChangeLeavesANewerChangeOnItsWayOnTheRow) {
    // m1 starts starred. Toggling m1 and m2 stars both, since not all are starred; toggling m1
    // alone then unstars it. When the first change fails, m2 goes back to unstarred, and m1 keeps
    // the newer unstar that is still on its way.
    account = addAccount(ProviderKind::imap);
    auto messages = inbox(account, 3);
    messages[0].isStarred = true;
    scripted(account).setMessages(inboxRef(), messages);
    start();
    await(model->reload());
    const auto failing = holdThenFail(Op::setStarred);
    const auto unstarring = server().holdNext(Op::setStarred);
    // Not all starred: both are starred; then m1 alone is unstarred.
    model->toggleStar({row("m1"), row("m2")});
    model->toggleStar({row("m1")});
    ASSERT_FALSE(row("m1").isStarred);
    ASSERT_TRUE(row("m2").isStarred);
    ASSERT_TRUE(release(failing));
    ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_FALSE(row("m1").isStarred) << "the newer change was undone while on its way";
    EXPECT_FALSE(row("m2").isStarred);
    EXPECT_EQ(model->pageCache().at(0).messages, model->messages());
    ASSERT_TRUE(release(unstarring));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(row("m1").isStarred);
    EXPECT_FALSE(server().lastCall(Op::setStarred)->flag);
}

// Where the provider serves calls side by side, changes still reach the
// server one after another, in the order the user made them.
TEST_F(ActionsTest, ChangesReachAProviderOfSideBySideCallsInTheirOrder) {
    // The second toggle of m1 waits behind the held first one: after 500 ms there is still only
    // one call. Once released, the unstar follows as the second call.
    startWithInbox(3);
    const auto starring = server().holdNext(Op::setStarred);
    model->toggleStar({row("m1")});
    model->toggleStar({row("m1")});
    ASSERT_TRUE(waitUntil([&] { return starring->reached(); }, 10000));
    runFor(500);
    EXPECT_EQ(server().callCount(Op::setStarred), 1) << "the unstar passed the star";
    starring->open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().callCount(Op::setStarred), 2);
    EXPECT_FALSE(server().lastCall(Op::setStarred)->flag);
    EXPECT_FALSE(row("m1").isStarred);
}

// The flag values of the first rows before a toggle, and the value every given row should end
// with.
struct ToggleCase {
    std::vector<bool> before;
    bool expected;
};

// If any given row lacks the flag, all of them get it; if all have it, it is cleared. For example,
// {true, true, false} gives true and changes one row, so one notification is sent. An empty list
// makes no server call.
TEST_F(ActionsTest, TogglesChooseTheValueFromAllTheMessages) {
    const std::vector<ToggleCase> cases = {
        {{true, true, false}, true}, {{true, true, true}, false}, {{false}, true}, {{}, false}};
    startWithInbox(3);
    for (const auto& c : cases) {
        for (const bool star : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (star ? "star " : "read ") << c.before.size());
            std::vector<MessageSummary> given;
            auto shown = model->messages();
            for (std::size_t i = 0; i < c.before.size(); ++i) {
                (star ? shown[i].isStarred : shown[i].isRead) = c.before[i];
                given.push_back(shown[i]);
            }
            // The rows are set first so that the toggle starts from the values in `c.before`.
            model->setMessages(shown);
            const Op op = star ? Op::setStarred : Op::setRead;
            const auto callsBefore = server().callCount(op);
            QSignalSpy changes(model.get(), &AppModel::messagesChanged);
            star ? model->toggleStar(given) : model->toggleRead(given);
            ASSERT_TRUE(idle());
            if (given.empty()) {
                EXPECT_EQ(server().callCount(op), callsBefore);
                continue;
            }
            for (std::size_t i = 0; i < given.size(); ++i) {
                const auto& now = model->messages()[i];
                EXPECT_EQ(star ? now.isStarred : now.isRead, c.expected);
            }
            // One notification per row that changed.
            const auto changed = std::count(c.before.begin(), c.before.end(), !c.expected);
            EXPECT_EQ(changes.count(), changed);
            const auto call = server().lastCall(op);
            EXPECT_EQ(call->flag, c.expected);
            EXPECT_EQ(call->ids.size(), given.size());
        }
    }
    // Only the read step refreshes the counts, once per toggle that ran.
    EXPECT_EQ(server().callCount(Op::sidebarCounts), 3u);
}

// Opening unread m2 narrows the selection to m2 and shows it as read at once. When setRead fails,
// the row goes back to unread while the reader's copy stays read, and the sidebar counts are not
// refreshed.
TEST_F(ActionsTest, OpeningAnUnreadMessageWhoseSetReadFailsShowsItUnreadAgain) {
    startWithInbox(3);
    model->setSelection({"m1", "m2"});
    const auto failing = holdThenFail(Op::setRead);
    model->openInReader(row("m2"));
    EXPECT_EQ(model->path(), (Ids{"m2"}));
    EXPECT_EQ(model->selection(), (std::set<std::string>{"m2"}));
    EXPECT_TRUE(row("m2").isRead);
    EXPECT_TRUE(model->opened().at("m2").isRead);
    ASSERT_TRUE(release(failing));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(row("m2").isRead);
    EXPECT_TRUE(model->opened().at("m2").isRead) << "the reader's summary stays read";
    EXPECT_TRUE(model->errorMessage());
    EXPECT_EQ(server().callCount(Op::sidebarCounts), 0u);

    // Already read: no server call.
    model->openInReader(row("m3"));
    model->openInReader(model->opened().at("m2"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().callCount(Op::setRead), 2u);
    EXPECT_EQ(server().lastCall(Op::setRead)->ids, (Ids{"m3"}));
    ASSERT_TRUE(waitUntil([&] { return server().callCount(Op::sidebarCounts) == 1; }, 5000));
}

// Selected messages come back in list order. While the reader shows a message, the selection
// queries return that message instead. `message` finds the reader's message or a listed row, and
// nothing for an unknown id.
TEST_F(ActionsTest, QueriesPreferTheReadersMessage) {
    startWithInbox(3);
    EXPECT_FALSE(model->openMessage());
    model->setSelection({"m3", "m1"});
    EXPECT_EQ(idsOf(model->selectedMessages()), (Ids{"m1", "m3"}));
    auto elsewhere = ScriptedMailProvider::summary(account.id, "x9");
    elsewhere.isRead = true;
    model->openInReader(elsewhere);
    model->setSelection({"m1", "m2"});
    EXPECT_EQ(idsOf(model->selectedMessages()), (Ids{"x9"}));
    EXPECT_EQ(model->message("x9"), elsewhere);
    EXPECT_EQ(model->message("m2"), row("m2"));
    EXPECT_FALSE(model->message("nope"));
}

// A message whose account id matches no provider is ignored by removal and toggling alike: the
// rows stay the same and no error is set.
TEST_F(ActionsTest, ActionsOfAnAccountWithoutProviderDoNothing) {
    startWithInbox(3);
    const auto before = model->messages();
    auto stranger = before.front();
    stranger.accountID = UUID::random();
    model->removeMessages({stranger}, AppModel::archive);
    model->toggleRead({stranger});
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->messages(), before);
    EXPECT_FALSE(model->errorMessage());
}

// Each step is called directly with the provider and the ids a and b, and must pass both ids to
// the expected operation. Moving to the system Trash mailbox becomes a trash call.
TEST_F(ActionsTest, StepsPassTheIdsToTheirProviderCall) {
    startWithInbox(3);
    const MailLabel work{"Work", "Work"};
    struct StepCase {
        ServerStep step;
        Op op;
    };
    const std::vector<StepCase> cases = {
        {AppModel::archive, Op::archive},
        {AppModel::trash, Op::trash},
        {AppModel::moveToInbox, Op::moveToInbox},
        {AppModel::markSpam, Op::markSpam},
        {AppModel::move(MailboxRef::label(work)), Op::moveToLabel},
        {AppModel::move(MailboxRef::system(Mailbox::trash)), Op::trash},
        {AppModel::starStep(true), Op::setStarred},
        {AppModel::labelStep(work, false), Op::setLabel},
    };
    server().setLabelsAreTags(true);
    auto provider = factory->providerFor(account);
    for (const auto& c : cases) {
        EXPECT_FALSE(failureOf(c.step(provider, {"a", "b"})));
        EXPECT_EQ(server().lastCall(c.op)->ids, (Ids{"a", "b"}));
    }
    EXPECT_EQ(server().lastCall(Op::moveToLabel)->label, work);
    EXPECT_FALSE(server().lastCall(Op::setLabel)->flag);
    // Starred (an IMAP account calls it Flagged) cannot be a target:
    // refused before any server work.
    const auto callsBefore = server().calls().size();
    // Moving to Starred fails with a MailError before any call reaches the server.
    const auto refused =
        failureOf(AppModel::move(MailboxRef::system(Mailbox::starred))(provider, {"a"}));
    EXPECT_EQ(mailErrorText(refused), "Messages can't be moved to Flagged.");
    EXPECT_EQ(server().calls().size(), callsBefore);
}

} // namespace
} // namespace qp::test
