// The password changed on the server: the account signs in with the old one
// once per time the user asks, never in the background, and the new password
// brings it back. Sign-ins are counted twice over: connections through a
// proxy in front of Dovecot, and the refusals in Dovecot's own log.

#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"

#include <functional>

namespace qp::test {
namespace {

class RefusedPassword : public DovecotModelFixture {
protected:
    void SetUp() override {
        DovecotModelFixture::SetUp();
        proxy = std::make_unique<LoopbackProxy>(server->tlsPort());
        account.server->imapPort = proxy->port();
    }

    // The old password's session ends, so the next call must sign in.
    void changePassword() {
        server->setPassword(newPassword);
        server->kick();
        ASSERT_TRUE(waitUntil(
            [&] {
                return server->doveadm({"who", server->user()}).find(server->user()) ==
                       std::string::npos;
            },
            20000));
    }

    // Both counts reach `refused` refusals after the one good sign-in, and
    // the proxy saw no connection beyond them.
    void expectSignIns(int refused) {
        EXPECT_TRUE(proxy->waitForAccepted(1 + refused));
        EXPECT_TRUE(waitUntil([&] { return server->refusedSignIns() >= refused; }, 20000))
            << server->log();
        EXPECT_EQ(proxy->accepted(), 1 + refused);
        EXPECT_EQ(server->refusedSignIns(), refused);
    }

    const std::string newPassword = "a newer, longer password";
    std::unique_ptr<LoopbackProxy> proxy;
};

TEST_F(RefusedPassword, EachGetMailTriesOnceAndNothingElseTriesAtAll) {
    seed(3);
    start(25);
    selectInbox();
    ASSERT_EQ(model->messages().size(), 3u);
    ASSERT_EQ(proxy->accepted(), 1);
    changePassword();

    // Get Mail asks for the page, the folders and the counts: one sign-in.
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        run(model->getNewMail());
        ASSERT_TRUE(settled());
        expectSignIns(press);
        EXPECT_TRUE(model->needsReauth().contains(account.id));
        EXPECT_FALSE(model->errorMessage());
        EXPECT_EQ(model->messages().size(), 3u);
    }

    // Nothing else signs in again: neither the app's own checks nor paging.
    struct Unasked {
        const char* what;
        std::function<QCoro::Task<>()> run;
    };
    const Unasked unasked[] = {
        {"periodic check",
         [&] {
             return model->refreshAll(AppModel::ErrorSource::background);
         }},
        {"page load",
         [&] {
             return model->loadPage(0, true, AppModel::ErrorSource::background);
         }},
        {"folders",
         [&] {
             return model->loadLabels(account.id);
         }},
        {"counts",
         [&] {
             return model->refreshCounts(account.id);
         }},
        {"Newest Messages",
         [&] {
             return model->reload();
         }},
    };
    for (const Unasked& call : unasked) {
        SCOPED_TRACE(call.what);
        run(call.run());
        ASSERT_TRUE(settled());
        EXPECT_EQ(proxy->accepted(), 4);
        EXPECT_TRUE(model->needsReauth().contains(account.id));
    }
    EXPECT_EQ(server->refusedSignIns(), 3);

    // The new password, given in the setup form, signs in and lists again.
    model->setImapSetupAccountID(account.id);
    run(model->addIMAPAccount(account.email, "", *account.server, newPassword));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    EXPECT_FALSE(model->errorMessage());
    server->save("INBOX", DovecotServer::message("After the change"));
    run(model->getNewMail());
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->messages().size(), 4u);
    EXPECT_EQ(model->messages().front().subject, "After the change");
    EXPECT_EQ(proxy->accepted(), 5);
    EXPECT_EQ(server->refusedSignIns(), 3);
}

} // namespace
} // namespace qp::test
