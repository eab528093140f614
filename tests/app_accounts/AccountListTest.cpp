/*
 * Checks the accounts model's list edits: reordering by a set of source indexes and a destination,
 * and setting a trimmed nickname. After each edit the list is compared with the one stored in
 * preferences through the shared fixture.
 */
#include "app_accounts/AccountsFixture.hpp"

namespace qp::test {
namespace {

using AccountListTest = AccountsFixture;

TEST_F(AccountListTest, MovingAccounts) {
    struct Case {
        std::set<std::size_t> from;
        std::size_t to;
        std::string order;
    };
    // The destination counts positions in the list before the move. For example, {0, 2} to 1 puts
    // A and C ahead of B, giving ACB, and {1} to 2 leaves ABC because B already sits before
    // position 2.
    const std::vector<Case> cases{
        {{0}, 3, "BCA"}, {{0}, 0, "ABC"},    {{2}, 0, "CAB"},    {{0, 2}, 1, "ACB"},
        {{1}, 2, "ABC"}, {{0, 1}, 3, "CAB"}, {{1, 2}, 0, "BCA"},
    };
    const Account a = listed(ProviderKind::imap, "a@example.test");
    const Account b = listed(ProviderKind::imap, "b@example.test");
    const Account c = listed(ProviderKind::imap, "c@example.test");
    start();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.order);
        // Each row starts again from ABC, so no row depends on the one before it.
        model->setAccounts({a, b, c});
        model->moveAccounts(row.from, row.to);
        std::string order;
        for (const auto& account : model->accounts()) {
            order += static_cast<char>('A' + (account.email[0] - 'a'));
        }
        EXPECT_EQ(order, row.order);
        EXPECT_EQ(storedList(), model->accounts());
    }
}

TEST_F(AccountListTest, Nicknames) {
    const Account a = listed(ProviderKind::imap, "a@example.test");
    start();
    model->setNickname("  \tWork \n", a.id);
    EXPECT_EQ(model->accounts().front().nickname, "Work");
    EXPECT_EQ(model->accounts().front().label(), "Work");
    EXPECT_EQ(storedList(), model->accounts());

    model->setNickname(" \t ", a.id);
    EXPECT_EQ(model->accounts().front().nickname, std::nullopt);
    EXPECT_EQ(storedList(), model->accounts());

    // An id that is not listed changes and saves nothing.
    preferences->setAccountsData("marker");
    model->setNickname("Other", UUID::random());
    EXPECT_EQ(preferences->accountsData(), "marker");
    EXPECT_EQ(model->accounts().front().nickname, std::nullopt);
}

} // namespace
} // namespace qp::test
