// One account's slow server keeps neither the pool from the other accounts
// nor the alert busy with the same failure every check.
#include "ModelFixture.hpp"
#include "app/model/CorePool.hpp"
#include "support/EventLoopWait.hpp"

namespace qp::test {
namespace {

using AccountIsolationTest = ModelFixture;

std::vector<std::vector<std::string>> starredIds(const ScriptedMailProvider& provider) {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : provider.calls()) {
        if (call.op == Op::setStarred) {
            out.push_back(call.ids);
        }
    }
    return out;
}

// More held actions on an account served over one connection than the pool
// has threads: another account's inbox still loads, and the held account
// keeps one thread.
TEST_F(AccountIsolationTest, HeldCallsOfOneAccountLeaveThePoolToTheOthers) {
    constexpr int kHeld = 10;
    const Account slow = addAccount(ProviderKind::imap);
    const Account other = addAccount(ProviderKind::imap);
    scripted(slow).setMessages(inboxRef(), inbox(slow, kHeld));
    scripted(other).setMessages(inboxRef(), inbox(other, 3, "o"));
    scripted(slow).setOneCallAtATime(true);
    scripted(other).setOneCallAtATime(true);
    start();
    await(model->reload());
    ASSERT_EQ(model->messages().size(), std::size_t(kHeld));

    std::vector<std::shared_ptr<Gate>> gates;
    for (int i = 0; i < kHeld; ++i) {
        gates.push_back(scripted(slow).holdNext(Op::setStarred));
    }
    std::vector<std::vector<std::string>> starred;
    const auto rows = model->messages();
    for (const auto& message : rows) {
        model->toggleStar({message});
        starred.push_back({message.id});
    }
    ASSERT_TRUE(waitUntil([&] { return gates.front()->reached(); }, 10000));

    model->select(SidebarItem{other.id, inboxRef()});
    ASSERT_TRUE(
        waitUntil([&] { return model->messages().size() == 3 && !model->isLoading(); }, 10000))
        << "the other account's page never reached its server";
    EXPECT_EQ(scripted(slow).callCount(Op::setStarred), 1u) << "the rest wait in their queue";
    ASSERT_TRUE(waitUntil([&] { return accountPool().activeThreadCount() == 1; }, 10000))
        << accountPool().activeThreadCount() << " threads held";

    // Released one by one, the held account's calls run in the order made.
    for (const auto& gate : gates) {
        ASSERT_TRUE(release(gate));
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(starredIds(scripted(slow)), starred);
}

// The periodic check and waking run without the user; a server that stays
// unreachable fails each of them the same way.
TEST_F(AccountIsolationTest, ABackgroundFailureIsShownOnceWhileItRepeats) {
    const Account account = addAccount(ProviderKind::imap);
    scripted(account).setMessages(inboxRef(), inbox(account, 2));
    start();
    const std::string down = MailError::protocolError("server unreachable").errorDescription();
    const std::string other = MailError::rateLimited().errorDescription();
    QSignalSpy alerts(model.get(), &AppModel::errorMessageChanged);
    auto check = [&](std::exception_ptr failure) {
        scripted(account).failNext(Op::listMessages, failure);
        wake.fire();
        return idle();
    };
    auto dismiss = [&] {
        model->setErrorMessage(std::nullopt);
    };
    const auto unreachable =
        std::make_exception_ptr(MailError::protocolError("server unreachable"));

    ASSERT_TRUE(check(unreachable));
    EXPECT_EQ(model->errorMessage(), down) << "the first time it is shown";
    EXPECT_EQ(model->accountErrors(), (std::map<UUID, std::string>{{account.id, down}}));
    dismiss();
    const int shown = alerts.count();
    ASSERT_TRUE(check(unreachable));
    ASSERT_TRUE(check(unreachable));
    EXPECT_EQ(model->errorMessage(), std::nullopt) << "a repeat stays in the account's note";
    EXPECT_EQ(alerts.count(), shown);
    EXPECT_EQ(model->accountErrors().at(account.id), down);

    // A different failure is news.
    ASSERT_TRUE(check(std::make_exception_ptr(MailError::rateLimited())));
    EXPECT_EQ(model->errorMessage(), other);
    EXPECT_EQ(model->accountErrors().at(account.id), other);
    dismiss();

    // The user asking for mail always hears the answer.
    scripted(account).failNext(Op::listMessages, MailError::rateLimited());
    await(model->refreshAll());
    EXPECT_EQ(model->errorMessage(), other);
    dismiss();

    // A page that loads ends it: the next failure is shown again.
    await(model->reload());
    EXPECT_TRUE(model->accountErrors().empty());
    ASSERT_TRUE(check(std::make_exception_ptr(MailError::rateLimited())));
    EXPECT_EQ(model->errorMessage(), other);

    // A removed account keeps no note.
    model->removeAccount(account);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->accountErrors().empty());
}

TEST_F(AccountIsolationTest, AFailureShownInPlaceOnlyMarksAnAccountThatMustSignInAgain) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    model->handleError(std::make_exception_ptr(MailError::protocolError("offline")), account.id,
                       AppModel::ErrorSource::shownInPlace);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->accountErrors().empty());
    model->handleError(std::make_exception_ptr(MailError::notSignedIn()), account.id,
                       AppModel::ErrorSource::shownInPlace);
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

} // namespace
} // namespace qp::test
