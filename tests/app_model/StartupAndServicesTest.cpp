/*
 * Tests how AppModel starts up and provides per-account services, using ModelFixture's scripted
 * provider factory and secret store. Each test adds accounts with addAccount, then start() builds
 * the model, and provider or cache lookups are coroutines finished through await. The tests cover
 * several things: startup picks the first inbox without building anything, which accounts get a
 * provider or are marked for sign-in, and how keyring read failures split into lost credentials
 * and keyring problems. They also check that concurrent lookups share one build and which setters
 * emit change signals.
 */
#include "ModelFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <filesystem>

namespace qp::test {
namespace {

using StartupTest = ModelFixture;

// With no accounts there is nothing to select, yet the periodic check must still start.
TEST_F(StartupTest, WithoutAccountsNothingIsSelectedAndTheCheckStillStarts) {
    start();
    EXPECT_FALSE(model->sidebarSelection());
    EXPECT_TRUE(model->refreshLoopActive());
}

// Two accounts are added, and the first one's inbox must be selected. Startup must not fetch
// anything: no provider, no cache, no factory build and no cache directory on disk.
TEST_F(StartupTest, SelectsTheFirstInboxWithoutTouchingKeyringCacheOrServer) {
    const Account first = addAccount(ProviderKind::imap);
    addAccount(ProviderKind::google);
    start();
    ASSERT_TRUE(model->sidebarSelection());
    EXPECT_EQ(*model->sidebarSelection(), (SidebarItem{first.id, inboxRef()}));
    EXPECT_EQ(model->currentAccount(), first);
    // Give queued work a chance to show itself.
    runFor(0);
    // After runFor(0) has let queued work run, an empty list with no loading shows that selecting
    // the inbox did not start a page load.
    EXPECT_TRUE(model->messages().empty());
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->providers().empty());
    EXPECT_TRUE(model->caches().empty());
    EXPECT_TRUE(factory->builds.empty());
    // The cache root is folder/"cache", so its absence proves no cache was opened.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cache"));
}

TEST_F(StartupTest, CurrentAccountIsNoneOnceTheSelectedAccountIsGone) {
    const Account only = addAccount(ProviderKind::imap);
    start();
    // The selection still refers to the removed account's id, but currentAccount must come out
    // empty once that account is no longer listed.
    model->setAccounts({});
    EXPECT_FALSE(model->currentAccount());
}

// Which accounts get a provider, and which are marked as needing sign-in.
TEST_F(StartupTest, ProviderRules) {
    // Each row gives a provider kind, the BuildSettings the model starts with, and an optional
    // prepare step that alters the stored credential or the account. built means a provider exists
    // and the factory ran once; marked means the account is in needsReauth.
    struct Case {
        const char* name;
        ProviderKind kind;
        BuildSettings build;
        std::function<void(ModelFixture&, Account&)> prepare;
        bool built;
        bool marked;
    };
    // BuildSettings is positional: the cases show the second field is the Google client id and the
    // fourth the Microsoft one.
    const BuildSettings ids{"", "google-client", "", "microsoft-client"};
    const BuildSettings none{"", "", "", ""};
    // Placeholders the build left unsubstituted must count as no client id, so the google and
    // microsoft cases using these build nothing.
    const BuildSettings unexpanded{"", "$(GOOGLE_CLIENT_ID)", "", "@QP_MICROSOFT_CLIENT_ID@"};
    // Missing server settings mark an imap account but not a microsoft one, and a missing client
    // id builds nothing without marking either.
    const std::vector<Case> cases = {
        {"google with a client id", ProviderKind::google, ids, nullptr, true, false},
        {"google without one", ProviderKind::google, none, nullptr, false, false},
        {"google, unexpanded id", ProviderKind::google, unexpanded, nullptr, false, false},
        {"imap with a password", ProviderKind::imap, ids, nullptr, true, false},
        {"imap holding OAuth tokens", ProviderKind::imap, ids,
         [](ModelFixture& f, Account& a) {
             // An OAuth token set stored for an imap account is treated like a missing password:
             // no build, and the account is marked.
             f.secrets->write(Credential::oauth(TokenSet{"access", "refresh", Date{0}, {}}), a.id);
         },
         false, true},
        {"imap without a credential", ProviderKind::imap, ids,
         [](ModelFixture& f, Account& a) { f.secrets->remove(a.id); }, false, true},
        {"imap without server settings", ProviderKind::imap, ids,
         [](ModelFixture&, Account& a) { a.server.reset(); }, false, true},
        {"microsoft with a client id", ProviderKind::microsoft, ids, nullptr, true, false},
        {"microsoft without one", ProviderKind::microsoft, unexpanded, nullptr, false, false},
        {"microsoft without server settings", ProviderKind::microsoft, ids,
         [](ModelFixture&, Account& a) { a.server.reset(); }, false, false},
    };
    // Each case resets the fixture by hand. TearDown drops the previous model, and the account
    // list and factory are replaced so build counts start at zero. build is set before start()
    // reads it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        accounts.clear();
        factory = std::make_shared<ScriptedFactory>();
        build = c.build;
        Account account = addAccount(c.kind);
        if (c.prepare) {
            c.prepare(*this, account);
            // prepare edits a local copy, and writing it back into the fixture's list is what lets
            // start() see changes such as removed server settings.
            accounts.back() = account;
        }
        start();
        // A null provider from the finished coroutine means none was built.
        auto made = await(model->provider(account.id));
        EXPECT_EQ(made != nullptr, c.built);
        EXPECT_EQ(model->needsReauth().contains(account.id), c.marked);
        // builds counts factory calls per account, so a refused case must never reach the factory
        // at all.
        EXPECT_EQ(factory->builds[account.id], c.built ? 1 : 0);
    }
}

// The fixture's store holds "pw-" plus the email for each added account, which is the password the
// imap provider must receive.
TEST_F(StartupTest, ImapProviderGetsTheStoredPasswordAndTheAccountsCache) {
    const Account account = addAccount(ProviderKind::imap, "jane@example.test");
    start();
    ASSERT_TRUE(await(model->provider(account.id)));
    EXPECT_EQ(factory->passwords[account.id], "pw-jane@example.test");
    // factory->caches keeps the cache passed to the factory, so its directory can be checked.
    ASSERT_TRUE(factory->caches[account.id]);
    // The folder is named by the account id's standard text.
    EXPECT_EQ(factory->caches[account.id]->directory(),
              folder.path() / "cache" / account.id.text());
}

// Random ids match no account, so both lookups yield empty results.
TEST_F(StartupTest, AnUnknownAccountGetsNothing) {
    start();
    EXPECT_FALSE(await(model->provider(UUID::random())));
    EXPECT_FALSE(await(model->cache(UUID::random())));
}

TEST_F(StartupTest, CallsForTheSameAccountShareOneProviderAndOneCache) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    // Side by side: the second waits for the first build instead of making
    // another (which could store a second cache key).
    auto first = model->provider(account.id);
    auto second = model->provider(account.id);
    // Both calls started before either was awaited, so equal pointers show the second joined the
    // first build.
    auto a = await(std::move(first));
    auto b = await(std::move(second));
    EXPECT_EQ(a, b);
    // A call made after both have finished reuses the stored provider rather than building again.
    EXPECT_EQ(await(model->provider(account.id)), a);
    EXPECT_EQ(factory->builds[account.id], 1);
    // cache(id) returns the very cache object the factory was given.
    EXPECT_EQ(await(model->cache(account.id)), factory->caches[account.id]);
}

// A credential store whose reads fail with the given error.
class UnreadableSecrets : public SecretStore {
public:
    explicit UnreadableSecrets(std::exception_ptr failure) : failure_(std::move(failure)) {}
    // Every read throws the same stored exception; write and remove do nothing, so the store never
    // recovers.
    std::optional<Credential> read(const UUID&) override { std::rethrow_exception(failure_); }
    void write(const Credential&, const UUID&) override {}
    void remove(const UUID&) override {}

private:
    std::exception_ptr failure_;
};

// An item that is there but holds no credential: a new password mends it.
TEST_F(StartupTest, AnUnreadablePasswordMarksTheAccount) {
    const Account account = addAccount(ProviderKind::imap);
    // A plain runtime_error is no KeychainError, so it counts as a missing credential: the account
    // is marked and no keyring problem is recorded.
    secretStore = std::make_shared<UnreadableSecrets>(
        std::make_exception_ptr(std::runtime_error("Invalid number of keys found, expected one.")));
    start();
    EXPECT_FALSE(await(model->provider(account.id)));
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    EXPECT_TRUE(model->keyringProblems().empty());
    EXPECT_EQ(factory->builds[account.id], 0);
}

// The keyring itself failing is no lost password: the account is not sent to
// sign in again, and what is wrong is said for it.
TEST_F(StartupTest, AKeyringThatCannotBeReadIsNamedNotMarked) {
    const Account account = addAccount(ProviderKind::imap);
    // Each KeychainError status maps to one KeyringProblem kind.
    const std::vector<std::pair<std::int32_t, KeyringProblem::Kind>> cases = {
        {KeychainError::locked, KeyringProblem::Kind::locked},
        {KeychainError::notAvailable, KeyringProblem::Kind::unavailable},
        {KeychainError::failed, KeyringProblem::Kind::failed},
    };
    for (const auto& [status, kind] : cases) {
        SCOPED_TRACE(status);
        // Resetting the model lets start() build a new one over the next failing store.
        model.reset();
        secretStore = std::make_shared<UnreadableSecrets>(
            std::make_exception_ptr(KeychainError(status, "No such interface")));
        start();
        EXPECT_FALSE(await(model->provider(account.id)));
        EXPECT_FALSE(model->needsReauth().contains(account.id));
        ASSERT_TRUE(model->keyringProblems().contains(account.id));
        EXPECT_EQ(model->keyringProblems().at(account.id).kind, kind);
        // The problem text must name the account's email.
        EXPECT_NE(model->keyringProblems().at(account.id).text.find(account.email),
                  std::string::npos);
        EXPECT_EQ(factory->builds[account.id], 0);
    }
    // This checks the last case's full text, where the failing error's message follows the email
    // in parentheses.
    EXPECT_EQ(model->keyringProblems().at(account.id).text,
              "The keyring couldn't be read, so Quillpost can't read the password for " +
                  account.email + " (No such interface).");
}

// A keyring that is locked at one read and open at the next (unlocked from
// the desktop's keyring manager): once nothing is blocked any more, a later
// lock may ask to be unlocked again.
class LockedOnceSecrets : public SecretStore {
public:
    // Throws the locked status until the test clears locked, then returns a fixed password.
    std::optional<Credential> read(const UUID&) override {
        if (locked) {
            throw KeychainError(KeychainError::locked, "Cannot unlock the collection");
        }
        return Credential::password("secret");
    }
    void write(const Credential&, const UUID&) override {}
    void remove(const UUID&) override {}
    bool locked = true;
};

// Both accounts hit the locked keyring. unlockPrompts stays false while any account remains
// blocked and turns true only after the second account also reads successfully.
TEST_F(StartupTest, AKeyringReadAgainMayAskToBeUnlockedAgain) {
    const Account account = addAccount(ProviderKind::imap);
    const Account other = addAccount(ProviderKind::imap, "other@example.test");
    const auto keyring = std::make_shared<LockedOnceSecrets>();
    secretStore = keyring;
    start();
    EXPECT_FALSE(await(model->provider(account.id)));
    EXPECT_FALSE(await(model->provider(other.id)));
    EXPECT_FALSE(model->cacheKeys()->unlockPrompts()) << "the dismissed prompt is not repeated";

    // Unlocking lets the first account build and clears its problem, while the other account stays
    // blocked until its own next read.
    keyring->locked = false;
    EXPECT_TRUE(await(model->provider(account.id)));
    EXPECT_FALSE(model->keyringProblems().contains(account.id));
    EXPECT_FALSE(model->cacheKeys()->unlockPrompts()) << "the other account is still blocked";
    EXPECT_TRUE(await(model->provider(other.id)));
    EXPECT_TRUE(model->keyringProblems().empty());
    EXPECT_TRUE(model->cacheKeys()->unlockPrompts());
}

// A failed lookup is not remembered: once a password is stored, the next call builds with it.
TEST_F(StartupTest, NoResultIsRememberedTheNextCallTriesAgain) {
    const Account account = addAccount(ProviderKind::imap);
    // Removing the credential makes the first lookup fail and mark the account.
    secrets->remove(account.id);
    start();
    EXPECT_FALSE(await(model->provider(account.id)));
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    secrets->write(Credential::password("later"), account.id);
    EXPECT_TRUE(await(model->provider(account.id)));
    EXPECT_EQ(factory->passwords[account.id], "later");
}

// --- Notification rules ------------------------------------------------------

TEST_F(StartupTest, SettersNotifyOnlyOnChangeExceptTheValuesWithoutEquality) {
    start();
    const Account account = addAccount(ProviderKind::imap);
    std::vector<MessageSummary> page = inbox(account, 2);

    QSignalSpy messages(model.get(), &AppModel::messagesChanged);
    // Equal pages emit once.
    model->setMessages(page);
    model->setMessages(page);
    EXPECT_EQ(messages.count(), 1);

    QSignalSpy selection(model.get(), &AppModel::sidebarSelectionChanged);
    // Same, same, then a different mailbox gives 1 + 0 + 1 = 2 signals.
    model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
    model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::sent)});
    EXPECT_EQ(selection.count(), 2);

    QSignalSpy loading(model.get(), &AppModel::isLoadingChanged);
    // isLoading is already false after start, so setting false emits nothing.
    model->setIsLoading(false);
    EXPECT_EQ(loading.count(), 0);

    QSignalSpy total(model.get(), &AppModel::totalChanged);
    // 5, 5 and nullopt: only the first and third calls change the value, giving 2 signals.
    model->setTotal(5);
    model->setTotal(5);
    model->setTotal(std::nullopt);
    EXPECT_EQ(total.count(), 2);

    // No equality: every assignment notifies, the same value included.
    QSignalSpy opened(model.get(), &AppModel::openParsedChanged);
    QSignalSpy edit(model.get(), &AppModel::labelEditChanged);
    QSignalSpy deletion(model.get(), &AppModel::labelDeletionChanged);
    // Two rounds; each of these setters emits every time, so each count is 2.
    for (int i = 0; i < 2; ++i) {
        model->setOpenParsed(std::nullopt);
        model->setLabelEdit(std::nullopt);
        model->setLabelDeletion(LabelDeletion{UUID(), account.id, MailLabel{"a", "a"}});
    }
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(edit.count(), 2);
    EXPECT_EQ(deletion.count(), 2);
}

TEST_F(StartupTest, InPlaceChangesAlwaysNotify) {
    start();
    const UUID id = UUID::random();
    QSignalSpy reauth(model.get(), &AppModel::needsReauthChanged);
    // Inserting an id already present still emits, while setNeedsReauth with an equal whole set
    // emits nothing.
    model->insertNeedsReauth(id);
    model->insertNeedsReauth(id);
    EXPECT_EQ(reauth.count(), 2);
    model->setNeedsReauth({id});
    EXPECT_EQ(reauth.count(), 2) << "a whole equal set is no change";

    QSignalSpy counts(model.get(), &AppModel::countsChanged);
    // storeCounts and storeLabels emit on each call, even with identical data.
    model->storeCounts(id, {{"system:inbox", 1}});
    model->storeCounts(id, {{"system:inbox", 1}});
    EXPECT_EQ(counts.count(), 2);

    QSignalSpy labels(model.get(), &AppModel::labelsChanged);
    model->storeLabels(id, {});
    model->storeLabels(id, {});
    EXPECT_EQ(labels.count(), 2);
}

} // namespace
} // namespace qp::test
