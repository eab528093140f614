/*
 * Checks how the app model signs accounts in, renews them and adds IMAP accounts, using the
 * fixture's fake browser, fake OAuth server, scripted servers and keyring. Each test drives a
 * model call and then waits for that call or for the model's running tasks to end. It then
 * compares the account list, the stored credentials, the reauth marks, the selection and the error
 * text. HeldStore wraps the keyring so a read or a write can be paused at a gate. This lets the
 * last tests change a password or remove an account while a credential is in flight.
 */
#include "app/model/Spawn.hpp"
#include "app/table/AppModelOperations.hpp"
#include "app_accounts/AccountsFixture.hpp"
#include "support/EventLoopWait.hpp"

namespace qp::test {
namespace {

using AccountSignInTest = AccountsFixture;

// Returns empty text when no credential is stored or the credential is not OAuth, so comparisons
// need no separate null check.
std::string accessTokenOf(const std::optional<Credential>& credential) {
    return credential && credential->asOAuth() ? credential->asOAuth()->accessToken : "";
}

TEST_F(AccountSignInTest, TheSameAddressInOtherCaseKeepsTheOneEntry) {
    const Account google = listed(ProviderKind::google, "Alice@Example.test");
    const Account other = listed(ProviderKind::imap, "bob@example.test");
    // Swapping the listed order checks that a renewal keeps the account where it was stored
    // instead of moving it.
    std::swap(accounts[0], accounts[1]); // the IMAP account is shown first
    start();
    const QByteArray storedBefore = preferences->accountsData();
    model->insertNeedsReauth(google.id);
    QSignalSpy signingIn(model.get(), &AppModel::signingInChanged);

    // This address differs from the listed one only in case, so the sign-in must renew the
    // existing entry instead of adding a new one.
    profileAddress = "alice@example.TEST";
    await(model->signIn(ProviderKind::google));

    EXPECT_EQ(model->accounts(), (std::vector<Account>{other, google}));
    EXPECT_EQ(preferences->accountsData(), storedBefore) << "the list is not saved";
    EXPECT_EQ(accessTokenOf(stored(google.id)), "access-1");
    EXPECT_FALSE(model->needsReauth().contains(google.id));
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{google.id, MailboxRef::system(Mailbox::inbox)}));
    // There are two signals because signingIn turns on and then off again.
    EXPECT_EQ(signingIn.count(), 2);
    EXPECT_FALSE(model->signingIn());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(AccountSignInTest, MicrosoftWithAGoogleAccountsAddressAddsAnAccount) {
    // The ProviderKind::google account already has the address the ID token will report, but a
    // different provider kind still gets its own entry.
    const Account google = listed(ProviderKind::google, "ann@outlook.test");
    start();
    oauth.answerTokens(
        {200, FakeOAuthServer::tokenBody(
                  "ms-access", "ms-refresh",
                  FakeOAuthServer::idToken(R"({"email":"ann@outlook.test","name":"Ann"})"))});
    await(model->signIn(ProviderKind::microsoft));

    ASSERT_EQ(model->accounts().size(), 2u);
    const Account added = model->accounts()[1];
    EXPECT_NE(added.id, google.id);
    EXPECT_EQ(added.provider, ProviderKind::microsoft);
    // The display name comes from the ID token's name claim, while the ID token itself is not kept
    // in the stored credential.
    EXPECT_EQ(added.displayName, "Ann");
    EXPECT_EQ(storedList(), model->accounts());
    EXPECT_EQ(accessTokenOf(stored(added.id)), "ms-access");
    EXPECT_EQ(stored(added.id)->asOAuth()->idToken, std::nullopt);
    // The existing account's credential still holds old-access, the token it was listed with.
    EXPECT_EQ(accessTokenOf(stored(google.id)), "old-access");
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{added.id, MailboxRef::system(Mailbox::inbox)}));
}

TEST_F(AccountSignInTest, FailedAndCancelledSignIns) {
    start();
    struct Case {
        const char* name;
        std::string redirectQuery; // "{state}": the URL's state
        std::optional<std::string> shown;
    };
    // A denied consent counts as a cancel and shows nothing, while a code that the token endpoint
    // refuses shows the reauth text.
    const std::vector<Case> cases{
        {"denied", "error=access_denied&state={state}", std::nullopt},
        {"refused grant", "code=c&state={state}", "This account needs to sign in again."},
    };
    // Every token exchange in this test answers invalid_grant, and only the case that gets as far
    // as a code reaches the token endpoint.
    oauth.answerTokens({400, R"({"error":"invalid_grant"})"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser.requests = [&](const FakeBrowser::Visit& visit) {
            std::string query = c.redirectQuery;
            // Seven is the length of "{state}", which is replaced by the state parameter the
            // browser was sent, so the redirect matches its request.
            query.replace(query.find("{state}"), 7, visit.param("state"));
            return std::vector<FakeBrowser::Request>{{visit.redirectTarget(query)}};
        };
        // The error is cleared for each case so that a message left by the previous case cannot
        // satisfy the check.
        model->setErrorMessage(std::nullopt);
        await(model->signIn(ProviderKind::google));
        EXPECT_EQ(model->errorMessage(), c.shown);
        EXPECT_FALSE(model->signingIn());
        EXPECT_TRUE(model->accounts().empty());
        EXPECT_TRUE(storedList().empty());
    }
}

TEST_F(AccountSignInTest, RenewalChecksTheAddress) {
    const Account google = listed(ProviderKind::google, "ann@gmail.test");
    start();
    model->insertNeedsReauth(google.id);

    profileAddress = "other@gmail.test";
    // The visit carries the listed address as login_hint, but the profile answers with another
    // address, so the renewal is refused and the old token and the reauth mark stay.
    await(model->reauthenticate(google));
    EXPECT_EQ(model->errorMessage(),
              "Sign-in failed: You signed in as other@gmail.test, not ann@gmail.test.");
    EXPECT_EQ(accessTokenOf(stored(google.id)), "old-access");
    EXPECT_TRUE(model->needsReauth().contains(google.id));
    EXPECT_EQ(browser.visits().back().param("login_hint"), "ann@gmail.test");

    model->setErrorMessage(std::nullopt);
    // An address that differs only in case is accepted as the same address.
    profileAddress = "Ann@Gmail.test";
    await(model->reauthenticate(google));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(accessTokenOf(stored(google.id)), "access-1");
    EXPECT_FALSE(model->needsReauth().contains(google.id));
    EXPECT_EQ(model->accounts(), (std::vector<Account>{google})) << "the entry is not changed";
    EXPECT_FALSE(model->signingIn());
}

TEST_F(AccountSignInTest, SignInAgainOpensTheSetupForIMAPAndTheBrowserOtherwise) {
    const Account imap = listed(ProviderKind::imap, "imap@example.test");
    const Account google = listed(ProviderKind::google, "ann@gmail.test");
    start();
    QSignalSpy opened(model.get(), &AppModel::openWindowRequested);

    // signInAgain is not awaited here: for IMAP, the account id is recorded and
    // openWindowRequested carries imap-setup at once, with no task to wait for.
    model->signInAgain(imap);
    EXPECT_EQ(model->imapSetupAccountID(), imap.id);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.front().front().toString(), "imap-setup");
    EXPECT_TRUE(browser.visits().empty());

    profileAddress = "ann@gmail.test";
    model->signInAgain(google);
    // The browser path runs as a background task, so the test waits for the model's running tasks
    // to reach zero.
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 20000));
    ASSERT_EQ(browser.visits().size(), 1u);
    EXPECT_EQ(browser.visits().front().param("login_hint"), "ann@gmail.test");
    EXPECT_EQ(accessTokenOf(stored(google.id)), "access-1");
    // The count is still one because the browser path opens no window.
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(AccountSignInTest, AddingAnIMAPAccount) {
    const Account google = listed(ProviderKind::google, "me@example.test");
    start();
    ServerSettings settings = server();
    // The user name differs from the address, so a stored server equal to settings shows the given
    // settings were kept as they were given.
    settings.username = "me";

    // A refused password stores nothing.
    try {
        awaitTask(model->addIMAPAccount("me@example.test", "Me", settings, "wrong"));
        ADD_FAILURE() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(),
                     "Sign-in failed: The server didn't accept the user name or password. Some "
                     "providers (iCloud, Yahoo, Gmail) need an app-specific password.");
    }
    EXPECT_FALSE(model->signingIn());
    EXPECT_EQ(model->accounts(), (std::vector<Account>{google}));

    // New: appended beside the Google account of the same address.
    awaitTask(model->addIMAPAccount("me@example.test", "Me", settings, goodPassword));
    ASSERT_EQ(model->accounts().size(), 2u);
    Account added = model->accounts()[1];
    EXPECT_EQ(added.provider, ProviderKind::imap);
    EXPECT_EQ(added.displayName, "Me");
    EXPECT_EQ(added.server, settings);
    EXPECT_EQ(stored(added.id), Credential::password(goodPassword));
    EXPECT_EQ(storedList(), model->accounts());
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{added.id, MailboxRef::system(Mailbox::inbox)}));

    // The same address in other case updates it; the nickname survives, an
    // empty name leaves no display name.
    model->setNickname("Work", added.id);
    goodPassword = "new password";
    // Changing a port makes the updated settings differ from the first ones, so the update can be
    // seen in the stored server.
    settings.imapPort = 143;
    awaitTask(model->addIMAPAccount("ME@example.test", "", settings, goodPassword));
    ASSERT_EQ(model->accounts().size(), 2u);
    added = model->accounts()[1];
    EXPECT_EQ(added.email, "ME@example.test");
    EXPECT_EQ(added.nickname, "Work");
    EXPECT_EQ(added.displayName, std::nullopt);
    EXPECT_EQ(added.server, settings);
    EXPECT_EQ(stored(added.id), Credential::password(goodPassword));

    // The account being edited is updated whatever the address; the mark goes.
    model->setImapSetupAccountID(added.id);
    // With imapSetupAccountID set, even a new address updates that entry instead of adding a third
    // one.
    awaitTask(model->addIMAPAccount("renamed@example.test", "R", settings, goodPassword));
    EXPECT_EQ(model->accounts()[1].id, added.id);
    EXPECT_EQ(model->accounts()[1].email, "renamed@example.test");
    EXPECT_EQ(model->imapSetupAccountID(), std::nullopt);
    // Each of the four addIMAPAccount calls, the refused one included, checked the servers once.
    EXPECT_EQ(serverChecks, 4);
}

// A new account's unread counts come with it, not at the next check.
TEST_F(AccountSignInTest, AnAddedAccountIsCountedAtOnce) {
    start();
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> cases{
        {"Google",
         [&] {
             return model->signIn(ProviderKind::google);
         }},
        {"IMAP",
         [&] {
             return model->addIMAPAccount("me@example.test", "", server(), goodPassword);
         }},
    };
    for (const auto& [name, add] : cases) {
        SCOPED_TRACE(name);
        const auto before = model->accounts().size();
        awaitTask(add());
        ASSERT_EQ(model->accounts().size(), before + 1);
        const Account added = model->accounts().back();
        // idle() lets the counts fetched after the add finish before they are inspected.
        ASSERT_TRUE(idle());
        // Exactly one sidebarCounts call reached the new account's scripted server, and its counts
        // are already in the model.
        EXPECT_EQ(scripted(added).callCount(Op::sidebarCounts), 1u);
        EXPECT_TRUE(model->counts().contains(added.id));
    }
}

// "Sign In…" of the list's Sign-In Required state renews the account shown:
// the browser is asked for its address, and signing in as anyone else adds
// nobody and leaves the account marked.
TEST_F(AccountSignInTest, SignInFromTheListRenewsTheListedAccount) {
    const Account google = listed(ProviderKind::google, "ann@gmail.test");
    const Account microsoft = listed(ProviderKind::microsoft, "bob@outlook.test");
    start();
    AppModelOperations operations(*model);
    // Each attempt sets the profile's address and an ID token with the same email, so the profile
    // and the token claims agree.
    auto signInAs = [&](const Account& account, const std::string& address) {
        profileAddress = address;
        oauth.answerTokens(
            {200, FakeOAuthServer::tokenBody(
                      "renewed", "renewed-refresh",
                      FakeOAuthServer::idToken(R"({"email":")" + address + R"("})"))});
        model->setErrorMessage(std::nullopt);
        operations.signInAgain(account);
        // signInAgain through AppModelOperations is not awaited, so completion is judged by the
        // model's running tasks.
        return waitUntil([&] { return model->runningTasks() == 0; }, 20000);
    };
    for (const Account& account : {google, microsoft}) {
        SCOPED_TRACE(account.email);
        model->insertNeedsReauth(account.id);
        const std::string other = "someone.else@" + account.email.substr(4);
        ASSERT_TRUE(signInAs(account, other));
        EXPECT_EQ(browser.visits().back().param("login_hint"), account.email);
        EXPECT_EQ(model->errorMessage(),
                  "Sign-in failed: You signed in as " + other + ", not " + account.email + ".");
        // Signing in with the wrong address adds nothing and reorders nothing.
        EXPECT_EQ(model->accounts(), (std::vector<Account>{google, microsoft}));
        EXPECT_TRUE(model->needsReauth().contains(account.id));

        ASSERT_TRUE(signInAs(account, account.email));
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(accessTokenOf(stored(account.id)), "renewed");
        EXPECT_FALSE(model->needsReauth().contains(account.id));
        EXPECT_EQ(model->accounts(), (std::vector<Account>{google, microsoft}));
    }
}

// The keyring, with the first read and the first write each held at a gate
// (when one is set): the read hands out what the keyring held when it began,
// the write stores only once its gate is opened.
class HeldStore : public SecretStore {
public:
    // Every call still reaches the wrapped store; the gates only delay it.
    explicit HeldStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
    std::optional<Credential> read(const UUID& accountID) override {
        // The value is read before waiting, so the one handed out is what was stored when the read
        // began, even if a write lands while the read is held.
        auto value = inner_->read(accountID);
        // exchange(true) returns false only on its first call, so only the first read made while a
        // gate is set waits, and later reads pass straight through.
        if (readGate && !readHeld_.exchange(true)) {
            readGate->wait();
        }
        return value;
    }
    void write(const Credential& credential, const UUID& accountID) override {
        // The first write waits before storing, so the test can act while the credential is not
        // yet written.
        if (writeGate && !writeHeld_.exchange(true)) {
            writeGate->wait();
        }
        inner_->write(credential, accountID);
    }
    void remove(const UUID& accountID) override { inner_->remove(accountID); }

    std::shared_ptr<Gate> readGate;
    std::shared_ptr<Gate> writeGate;

    // These flags are public so a test can reset writeHeld_ and hold the next write with a new
    // gate.
    std::atomic<bool> readHeld_ = false;
    std::atomic<bool> writeHeld_ = false;

private:
    std::shared_ptr<SecretStore> inner_;
};

// A provider build still reading the old password when the new one is stored
// must not leave a provider with the old password in use.
TEST_F(AccountSignInTest, AProviderBuiltFromTheOldCredentialIsNotKept) {
    // Shown first, so the update below does not wait for its page.
    listed(ProviderKind::google, "other@gmail.test");
    const Account imap = listed(ProviderKind::imap, "me@example.test");
    // Only reads are held, since no writeGate is set.
    auto held = std::make_shared<HeldStore>(keychain);
    held->readGate = std::make_shared<Gate>();
    secretStore = held;
    start();
    bool built = false;
    spawn([&]() -> QCoro::Task<> {
        auto building = model->provider(imap.id);
        // co_await binds tighter than !=, so built records whether the awaited provider was
        // non-null.
        built = co_await building != nullptr;
    });
    // The provider build is now paused, holding the old password it read.
    ASSERT_TRUE(waitUntil([&] { return held->readGate->reached(); }, 10000));

    goodPassword = "new password";
    // The new password is written while the paused read still holds the old one.
    awaitTask(model->addIMAPAccount("me@example.test", "", server(), goodPassword));
    EXPECT_EQ(stored(imap.id), Credential::password(goodPassword));
    held->readGate->open();
    ASSERT_TRUE(waitUntil([&] { return built; }, 10000));
    ASSERT_TRUE(idle());

    ASSERT_TRUE(await(model->provider(imap.id)));
    // keepingFactory records the password each provider was built with, and the provider in use
    // must have been built with the new one.
    EXPECT_EQ(keepingFactory->passwords.at(imap.id), goodPassword);
}

// An account removed while its renewed or updated credential is being written
// keeps no credential and does not come back.
TEST_F(AccountSignInTest, RemovalDuringACredentialWriteLeavesNothing) {
    const Account google = listed(ProviderKind::google, "ann@gmail.test");
    const Account imap = listed(ProviderKind::imap, "me@example.test");
    profileAddress = "ann@gmail.test";
    // There is one renewal and one update of an existing account, and both end in a credential
    // write.
    const std::vector<std::pair<Account, std::function<QCoro::Task<>()>>> cases{
        {google,
         [&] {
             return model->reauthenticate(google);
         }},
        {imap,
         [&] {
             return model->addIMAPAccount(imap.email, "", server(), goodPassword);
         }},
    };
    auto held = std::make_shared<HeldStore>(keychain);
    secretStore = held;
    start();
    for (const auto& [account, operation] : cases) {
        SCOPED_TRACE(account.email);
        // A fresh gate and a cleared flag for each case make that case's first write wait again.
        held->writeGate = std::make_shared<Gate>();
        held->writeHeld_ = false;
        bool done = false;
        spawn([&, operation]() -> QCoro::Task<> {
            auto running = operation();
            co_await running;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return held->writeGate->reached(); }, 20000));
        // The account is removed while its credential write is paused at the gate.
        model->removeAccount(account);
        ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 20000));
        // The gate opens only after the removal's tasks finish, so the delayed write lands after
        // the removal.
        held->writeGate->open();
        ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
        ASSERT_TRUE(idle());
        // The delayed write must neither put the account back in the list nor leave its credential
        // behind.
        EXPECT_FALSE(model->isListed(account.id));
        EXPECT_EQ(stored(account.id), std::nullopt);
        EXPECT_EQ(storedList(), model->accounts());
    }
}

} // namespace
} // namespace qp::test
