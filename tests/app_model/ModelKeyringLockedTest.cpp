// provider and cache with the login keyring locked (as after a screen lock
// whose unlock prompt was dismissed).
// glib before Qt: Qt defines "signals" as a macro, glib uses it as a name.
#include "keyring/KeyringTestSupport.hpp"
// (keep)
#include "ModelFixture.hpp"
#include "storage/KeychainStore.hpp"

#include <filesystem>
#include <fstream>

namespace qp::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ModelKeyringLockedTest : public ModelFixture {
protected:
    void SetUp() override {
        account = addAccount(ProviderKind::imap);
        KeychainStore keys(KeychainStore::cacheKeysService(build.appID));
        keys.writeData(Bytes(32, 0x42), account.id);
        realSecrets = std::make_shared<KeychainStore>(KeychainStore::credentialsService(""));
        realSecrets->write(Credential::password("secret"), account.id);
        directory = folder.path() / "cache" / account.id.text();
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "kept") << "x";
        ASSERT_TRUE(lockDefaultCollection());
        secretStore = realSecrets;
        start();
    }

    Account account;
    std::shared_ptr<KeychainStore> realSecrets;
    std::filesystem::path directory;
};

TEST_F(ModelKeyringLockedTest, NoCacheAndTheCachedMessagesStay) {
    EXPECT_FALSE(await(model->cache(account.id)));
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));
}

// A locked keyring is not a lost password: the account is not sent to sign
// in again, the text says what is wrong, and the prompt is not put up again
// for every read until the user asks.
TEST_F(ModelKeyringLockedTest, ALockedKeyringIsNamedAndIsNoReasonToSignInAgain) {
    EXPECT_FALSE(await(model->provider(account.id)));
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    EXPECT_EQ(factory->builds[account.id], 0);
    ASSERT_TRUE(model->keyringProblems().contains(account.id));
    const KeyringProblem& problem = model->keyringProblems().at(account.id);
    EXPECT_EQ(problem.kind, KeyringProblem::Kind::locked);
    EXPECT_EQ(problem.text, "The keyring is locked, so Quillpost can't read the password for " +
                                account.email +
                                ". Unlock the keyring to get this account's mail; nothing "
                                "stored is lost.");
    EXPECT_EQ(model->accountErrors().at(account.id), problem.text);
    EXPECT_FALSE(model->errorMessage()) << "said in place, not in an alert at every check";
    EXPECT_FALSE(realSecrets->unlockPrompts());
    EXPECT_FALSE(model->cacheKeys()->unlockPrompts());

    // The list stays empty, with the reason, and the cache stays.
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::inbox)});
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->messages().empty());
    EXPECT_TRUE(model->keyringProblems().contains(account.id));
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));

    // Asked again by the user: the prompt may show once more; dismissed
    // again, the problem stays and the prompt is off again.
    auto asking = model->unlockKeyring();
    EXPECT_TRUE(realSecrets->unlockPrompts()) << "on for the retry the user asked for";
    await(std::move(asking));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(realSecrets->unlockPrompts());
    EXPECT_TRUE(model->keyringProblems().contains(account.id));
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));
}

// An OAuth account whose tokens can't be read: the same, said of its sign-in.
TEST_F(ModelKeyringLockedTest, AnOAuthAccountsLockedTokensAreNamedToo) {
    const Account google = addAccount(ProviderKind::google, "gina@example.test");
    model.reset();
    start();
    model->handleError(std::make_exception_ptr(KeychainError(KeychainError::locked)), google.id);
    EXPECT_FALSE(model->needsReauth().contains(google.id));
    ASSERT_TRUE(model->keyringProblems().contains(google.id));
    const std::string prefix =
        "The keyring is locked, so Quillpost can't read the sign-in for gina@example.test.";
    EXPECT_EQ(model->keyringProblems().at(google.id).text.rfind(prefix, 0), 0u)
        << model->keyringProblems().at(google.id).text;
    EXPECT_FALSE(model->errorMessage());
}

} // namespace
} // namespace qp::test
