/*
 * Drives the app model through the real GmailProvider against FakeGmailServer. The cases check
 * that local actions reach the server's labels, that refusals roll back local state, and that
 * drafts keep Bcc and are replaced when sent. FakeGmailFactory builds only Google providers, each
 * wired to the fake's API base, HTTP client and token manager. GmailModelTest registers a Google
 * account with the same address as the fake. startModel loads the first page before each test, and
 * idle() waits for background work before labels are read back from the server.
 */
#include "app_actions/ActionsFixture.hpp"
#include "gmail/GmailProvider.hpp"
#include "mime/MIMEParser.hpp"
#include "support/FakeGmailServer.hpp"

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// Google accounts get the real Gmail provider, pointed at the fake server.
class FakeGmailFactory : public ProviderFactory {
public:
    explicit FakeGmailFactory(FakeGmailServer& server) : server_(server) {}

    // Connects the real provider to the fake server. The sleeper does nothing, so retry waits cost
    // no time in tests.
    std::shared_ptr<MailProvider> makeGoogle(const Account& account, std::shared_ptr<TokenManager>,
                                             std::shared_ptr<MailCache> cache) override {
        GmailProvider::Options options;
        options.apiBase = server_.apiBase();
        options.http = &server_.http();
        options.sleeper = [](std::chrono::nanoseconds) {
        };
        return std::make_shared<GmailProvider>(account, server_.tokenManager(account.id),
                                               std::move(cache), options);
    }
    // Only Google accounts appear in these tests, so the other kinds get no provider.
    std::shared_ptr<MailProvider> makeIMAP(const Account&, const std::string&,
                                           std::shared_ptr<MailCache>,
                                           std::shared_ptr<SentCopies::Shared>) override {
        return nullptr;
    }
    std::shared_ptr<MailProvider> makeMicrosoft(const Account&, std::shared_ptr<TokenManager>,
                                                std::shared_ptr<MailCache>,
                                                std::shared_ptr<SentCopies::Shared>) override {
        return nullptr;
    }

private:
    FakeGmailServer& server_;
};

class GmailModelTest : public ActionsFixture {
protected:
    void SetUp() override {
        account = addAccount(ProviderKind::google, "me@example.com");
        gmail.setEmail("me@example.com");
    }

    void startModel() {
        startWith(std::make_shared<FakeGmailFactory>(gmail));
        // Reload fills the first page, so tests can look rows up right away.
        await(model->reload());
    }

    std::set<std::string> labelsOf(const std::string& id) { return gmail.message(id)->labelIds; }

    FakeGmailServer gmail;
};

TEST_F(GmailModelTest, ActionsReachTheServerAndARefusalRollsBack) {
    const auto ids = gmail.addMessages(4, {"INBOX", "UNREAD"});
    const auto work = gmail.addUserLabel("Work");
    startModel();
    ASSERT_EQ(model->messages().size(), 4u);
    const std::string a = ids[3], b = ids[2], c = ids[1], d = ids[0]; // list order

    // a and b start unread, so toggling removes UNREAD. c is not part of this call and stays
    // unread while it gains STARRED.
    model->toggleRead({row(a), row(b)});
    model->toggleStar({row(c)});
    ASSERT_TRUE(idle());
    EXPECT_FALSE(labelsOf(a).contains("UNREAD"));
    EXPECT_FALSE(labelsOf(b).contains("UNREAD"));
    EXPECT_TRUE(labelsOf(c).contains("UNREAD"));
    EXPECT_TRUE(labelsOf(c).contains("STARRED"));
    EXPECT_FALSE(model->errorMessage());

    // A label on three messages, then off two of them.
    const MailLabel workLabel{work, "Work"};
    model->applyLabelChange({row(a), row(b), row(c)}, work, true,
                            AppModel::labelStep(workLabel, true));
    // The label appears on the local row before idle(): the change is applied locally first.
    EXPECT_TRUE(std::ranges::find(row(b).labelIDs, work) != row(b).labelIDs.end());
    ASSERT_TRUE(idle());
    for (const auto& id : {a, b, c}) {
        EXPECT_TRUE(labelsOf(id).contains(work)) << id;
    }
    EXPECT_FALSE(labelsOf(d).contains(work));
    model->applyLabelChange({row(a), row(c)}, work, false, AppModel::labelStep(workLabel, false));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(labelsOf(a).contains(work));
    // b was not in the second call, so it keeps the label.
    EXPECT_TRUE(labelsOf(b).contains(work));
    EXPECT_FALSE(labelsOf(c).contains(work));

    // Archived: out of the inbox on the server and in the reloaded page.
    model->setSelection({b});
    model->removeMessages({row(b)}, AppModel::archive);
    // Removing the selected row moves the selection to the next row in list order, c.
    EXPECT_EQ(model->selection(), (std::set<std::string>{c}));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(labelsOf(b).contains("INBOX"));
    EXPECT_EQ(idsOf(model->messages()), (Ids{a, c, d}));

    // The server refuses: the star comes off again and the error shows.
    gmail.fail("messages.batchModify",
               FakeGmailServer::Fault(400, R"({"error":{"code":400,"message":"Bad"}})"));
    model->toggleStar({row(d)});
    // The star shows locally at once; after the refusal it is taken off again.
    EXPECT_TRUE(row(d).isStarred);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(row(d).isStarred);
    EXPECT_FALSE(labelsOf(d).contains("STARRED"));
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage()->rfind("Server error 400", 0), 0u);

    // A refused removal shows the row again, then everything is reloaded.
    model->setErrorMessage(std::nullopt);
    gmail.fail("messages.trash", FakeGmailServer::Fault(500, R"({"error":{"code":500}})", 5));
    model->removeMessages({row(a)}, AppModel::trash);
    ASSERT_TRUE(idle());
    // The trash call fails, so after the reload the list still holds a, and the server never gave
    // a TRASH.
    EXPECT_EQ(idsOf(model->messages()), (Ids{a, c, d}));
    EXPECT_TRUE(model->errorMessage());
    EXPECT_FALSE(labelsOf(a).contains("TRASH"));
}

TEST_F(GmailModelTest, SendingKeepsBccInTheUploadAndAReopenedDraftIsReplaced) {
    gmail.addMessages(1, {"INBOX"});
    startModel();

    await(
        model->send(draftTo("ann@example.test", "", "Hidden <hidden@example.test>"), std::nullopt));
    ASSERT_FALSE(gmail.uploads().empty());
    const auto sent = gmail.uploads().back();
    EXPECT_NE(sent.path.find("messages/send"), std::string::npos);
    // The uploaded message keeps the Bcc header, name included.
    EXPECT_EQ(MIMEParser::parse(sent.raw).addressList("Bcc"),
              (std::vector<EmailAddress>{{std::string("Hidden"), "hidden@example.test"}}));

    // Saved, listed in Drafts, reopened: Bcc comes back.
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    ASSERT_TRUE(idle());
    // Counts listings before the save to prove the shown Drafts list is fetched again.
    const auto listings = gmail.count("messages.list");
    await(model->saveDraft(draftTo("ann@example.test", "", "hidden@example.test"), std::nullopt));
    // Any of the three listing calls counts as a reload.
    EXPECT_GT(gmail.count("messages.list") + gmail.count("drafts.list") + gmail.count("history"),
              listings)
        << "Drafts shown: the list is reloaded";
    ASSERT_TRUE(idle());
    ASSERT_EQ(gmail.drafts().size(), 1u);
    EXPECT_EQ(MIMEParser::parse(gmail.uploads().back().raw).addressList("Bcc"),
              (std::vector<EmailAddress>{{std::nullopt, "hidden@example.test"}}));
    ASSERT_EQ(model->messages().size(), 1u);
    const auto stored = model->messages().front();
    // The row's id is the second element of the fake's draft entry.
    EXPECT_EQ(stored.id, gmail.drafts().front().second);

    model->open(stored);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->pendingCompose());
    const auto reopened = model->composeSeeds().at(*model->pendingCompose());
    EXPECT_EQ(reopened.bcc, "hidden@example.test");
    EXPECT_EQ(reopened.draftMessageID, stored.id);
    EXPECT_EQ(reopened.to, "ann@example.test");

    const auto draftSends = gmail.count("drafts.send");
    await(model->send(reopened, std::nullopt));
    ASSERT_TRUE(idle());
    // Sending a reopened draft goes through drafts.send, so the stored draft is consumed instead
    // of a new message being sent beside it.
    EXPECT_EQ(gmail.count("drafts.send"), draftSends + 1);
    EXPECT_TRUE(gmail.drafts().empty());
    EXPECT_TRUE(model->messages().empty()) << "Drafts shown: reloaded without it";
}

} // namespace
} // namespace qp::test
