// The model on a session bus where no Secret Service runs.
#include "ModelFixture.hpp"
#include "storage/KeychainStore.hpp"

#include <filesystem>
#include <fstream>

namespace qp::test {
namespace {

class ModelKeyringUnavailableTest : public ModelFixture {
protected:
    void SetUp() override {
        account = addAccount(ProviderKind::imap, "alice@example.org");
        directory = folder.path() / "cache" / account.id.text();
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "kept") << "x";
        secretStore = std::make_shared<KeychainStore>(KeychainStore::credentialsService(""));
        start();
    }

    Account account;
    std::filesystem::path directory;
};

TEST_F(ModelKeyringUnavailableTest, NoKeyringServiceIsNamedAndNothingIsLost) {
    EXPECT_FALSE(await(model->cache(account.id)));
    EXPECT_FALSE(await(model->provider(account.id)));
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    EXPECT_EQ(factory->builds[account.id], 0);
    ASSERT_TRUE(model->keyringProblems().contains(account.id));
    const KeyringProblem& problem = model->keyringProblems().at(account.id);
    EXPECT_EQ(problem.kind, KeyringProblem::Kind::unavailable);
    EXPECT_EQ(problem.secret, KeyringProblem::Secret::password) << "the password outranks the key";
    EXPECT_EQ(problem.text,
              "No keyring service is running, so Quillpost can't read the password for "
              "alice@example.org. Start the desktop's keyring (such as GNOME Keyring or KWallet) "
              "and try again; nothing stored is lost.");
    EXPECT_FALSE(model->errorMessage());

    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::inbox)});
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->messages().empty());
    EXPECT_TRUE(model->keyringProblems().contains(account.id));
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));
}

// A credential that is there but unusable is still a sign-in matter.
TEST_F(ModelKeyringUnavailableTest, AMissingPasswordStillAsksForOne) {
    const Account other = addAccount(ProviderKind::imap);
    secrets->remove(other.id);
    model.reset();
    secretStore = nullptr;
    start();
    EXPECT_FALSE(await(model->provider(other.id)));
    EXPECT_TRUE(model->needsReauth().contains(other.id));
    EXPECT_FALSE(model->keyringProblems().contains(other.id));
}

} // namespace
} // namespace qp::test
