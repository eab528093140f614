/*
 * Tests GmailProvider::profileEmail and history sync. The first syncHistory only reads the
 * profile's historyId as a baseline. Later calls page through history with maxResults 500, apply
 * label changes and deletions to the stored summaries, and advance the history id. Lost history
 * resets the state and drops cached listings. Other page failures return false without advancing
 * the id, while a failed baseline throws.
 */
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

class GmailHistoryTest : public test::GmailFixture {
protected:
    // Marked read and in Inbox whatever the labels, so the assertions show which fields history
    // rewrites.
    MessageSummary known(const std::string& id, std::vector<std::string> labels) {
        MessageSummary s;
        s.id = id;
        s.accountID = accountID;
        s.labelIDs = std::move(labels);
        s.isRead = true;
        s.mailbox = "Inbox";
        return s;
    }
    std::string query(const FakeGmailServer::Request& request, const std::string& name) {
        for (const auto& [key, value] : request.query) {
            if (key == name) {
                return value;
            }
        }
        return "<none>";
    }
};

TEST_F(GmailHistoryTest, ProfileEmailReadsTheAddress) {
    server.setEmail("person@example.org");
    EXPECT_EQ(GmailProvider::profileEmail(tokens, options()), "person@example.org");

    // An empty body, an array and a non-string address all give the same protocol error. Only a
    // body that is not JSON gives the decoder's own text.
    const std::vector<std::pair<std::string, std::string>> failing = {
        {"", "Mail protocol error: No email in Gmail profile"},
        {"[1,2]", "Mail protocol error: No email in Gmail profile"},
        {R"({"emailAddress":5})", "Mail protocol error: No email in Gmail profile"},
        {"<html>", "The data couldn’t be read because it isn’t valid JSON."},
    };
    for (const auto& [body, text] : failing) {
        server.fail("profile", FakeGmailServer::Fault(200, body));
        try {
            GmailProvider::profileEmail(tokens, options());
            ADD_FAILURE() << body;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), text) << body;
        }
    }
}

TEST_F(GmailHistoryTest, NewProviderTouchesNothingAndFirstSyncTakesABaseline) {
    auto gmail = provider(cache());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(gmail.labelsAreTags());

    // Returns true without any history request: the first sync only reads the profile's historyId.
    EXPECT_TRUE(gmail.syncHistory());
    EXPECT_EQ(server.count("history"), 0u);
    ASSERT_EQ(server.count("profile"), 1u);
    EXPECT_EQ(query(server.requests("profile")[0], "fields"), "historyId");
    EXPECT_EQ(gmail.state().historyId(), server.historyId());
}

TEST_F(GmailHistoryTest, AppliesLabelDeltasAndDeletionsAcrossPages) {
    const auto ids = server.addMessages(3, {"INBOX", "UNREAD"});
    auto gmail = provider(cache());
    gmail.state().load();
    gmail.state().reset(server.historyId());
    gmail.state().store({known(ids[0], {"INBOX", "UNREAD"}), known(ids[1], {"INBOX", "UNREAD"}),
                         known(ids[2], {"INBOX"})});

    server.changeLabels(ids[0], {"STARRED", "Label_5"}, {"UNREAD"});
    server.changeLabels(ids[1], {}, {"INBOX"});
    server.deleteMessage(ids[2]);
    // Enough records for a second page.
    for (int i = 0; i < 300; ++i) {
        server.changeLabels(ids[1], {"Label_9"}, {});
        server.changeLabels(ids[1], {}, {"Label_9"});
    }
    EXPECT_TRUE(gmail.syncHistory());

    const auto history = server.requests("history");
    ASSERT_EQ(history.size(), 2u);
    for (const auto& request : history) {
        EXPECT_EQ(query(request, "maxResults"), "500");
    }
    EXPECT_EQ(query(history[0], "pageToken"), "<none>");
    EXPECT_EQ(query(history[1], "pageToken"), "500");
    EXPECT_EQ(query(history[1], "startHistoryId"), query(history[0], "startHistoryId"));

    auto state = gmail.state().summaries(ids);
    // The deleted message's summary is gone, leaving two of the three.
    ASSERT_EQ(state.size(), 2u);
    // Labels come out sorted. Removing UNREAD sets isRead and adding STARRED sets isStarred.
    // ids[1] lost INBOX, so its mailbox becomes All Mail, and Label_9, added and removed 300
    // times, leaves no trace.
    EXPECT_EQ(state[ids[0]].labelIDs, (std::vector<std::string>{"INBOX", "Label_5", "STARRED"}));
    EXPECT_TRUE(state[ids[0]].isRead);
    EXPECT_TRUE(state[ids[0]].isStarred);
    EXPECT_EQ(state[ids[1]].labelIDs, std::vector<std::string>{"UNREAD"});
    EXPECT_EQ(state[ids[1]].mailbox, "All Mail");
    EXPECT_EQ(gmail.state().historyId(), server.historyId());

    // Nothing new: no change reported, the id stays.
    EXPECT_FALSE(gmail.syncHistory());
}

// No summaries are stored, yet a new message alone still makes syncHistory return true and move
// the id.
TEST_F(GmailHistoryTest, OnlyAddedMessagesStillCountAsAChange) {
    auto gmail = provider();
    gmail.state().reset(server.historyId());
    server.addMessages(1, {"INBOX"});
    EXPECT_TRUE(gmail.syncHistory());
    EXPECT_EQ(gmail.state().historyId(), server.historyId());
}

// A start id of "1" predates the server's kept history. The sync still returns true, empties the
// state, takes the server's id, and drops the listing cache so items calls its fetcher again.
TEST_F(GmailHistoryTest, LostHistoryStartsANewBaselineAndDropsListings) {
    const auto ids = server.addMessages(2, {"INBOX"});
    auto gmail = provider();
    gmail.state().reset("1");
    gmail.state().store({known(ids[0], {"INBOX"})});
    // Seeds the listing cache for "system:inbox|" so the later fetch shows whether it was dropped.
    gmail.index().items("system:inbox|", 1, [](const std::optional<std::string>&) {
        return ListingCache<std::string>::Page{{"x"}, std::nullopt, {}};
    });
    server.expireHistory();

    EXPECT_TRUE(gmail.syncHistory());
    EXPECT_EQ(gmail.state().count(), 0u);
    EXPECT_EQ(gmail.state().historyId(), server.historyId());
    bool refetched = false;
    gmail.index().items("system:inbox|", 1, [&](const std::optional<std::string>&) {
        refetched = true;
        return ListingCache<std::string>::Page{{"y"}, std::nullopt, {}};
    });
    EXPECT_TRUE(refetched);
}

// 1201 records span three pages of 500, and onlyFor("pageToken") fails only the requests after the
// first. syncHistory returns false and keeps the start id, so the next sync reads the same records
// again.
TEST_F(GmailHistoryTest, OtherFailuresKeepWhatEarlierPagesDid) {
    const auto ids = server.addMessages(1, {"INBOX", "UNREAD"});
    auto gmail = provider();
    const std::string start = server.historyId();
    gmail.state().reset(start);
    gmail.state().store({known(ids[0], {"INBOX", "UNREAD"})});
    server.changeLabels(ids[0], {}, {"UNREAD"});
    for (int i = 0; i < 600; ++i) {
        server.changeLabels(ids[0], {"Label_1"}, {});
        server.changeLabels(ids[0], {}, {"Label_1"});
    }
    // The second page fails; then a page that is not JSON; then a server error.
    server.fail("history", FakeGmailServer::Fault(500, "backend error").onlyFor("pageToken"));
    EXPECT_FALSE(gmail.syncHistory());
    EXPECT_TRUE(gmail.state().summaries({ids[0]})[ids[0]].isRead);
    EXPECT_EQ(gmail.state().historyId(), start);

    server.fail("history", FakeGmailServer::Fault(200, "<html>"));
    EXPECT_FALSE(gmail.syncHistory());
    // Two 401s make both the refresh-and-resend attempt fail; this too returns false rather than
    // throwing.
    server.fail("history", FakeGmailServer::Fault(401, "{}", 2));
    EXPECT_FALSE(gmail.syncHistory());
    EXPECT_EQ(gmail.state().historyId(), start);
}

// Unlike page failures, a failed baseline profile request throws, and the history id stays empty.
TEST_F(GmailHistoryTest, BaselineFailuresAreThrown) {
    auto gmail = provider();
    server.fail("profile", FakeGmailServer::Fault(503, "unavailable"));
    EXPECT_THROW(gmail.syncHistory(), MailError);
    EXPECT_FALSE(gmail.state().historyId());
}

// Copies of a provider share one state object, with the same address, so the copy sees the stored
// summary. A second provider on the same cache has its own state, which matches only after load
// reads the saved snapshot.
TEST_F(GmailHistoryTest, CopiesShareStateAndASecondProviderReadsTheSnapshot) {
    const auto ids = server.addMessages(1, {"INBOX", "UNREAD"});
    auto shared = cache();
    auto first = provider(shared);
    const GmailProvider copy = first;
    first.syncHistory();
    first.state().store({known(ids[0], {"INBOX", "UNREAD"})});
    EXPECT_EQ(&copy.state(), &first.state());
    EXPECT_EQ(copy.state().count(), 1u);
    first.state().save();

    auto second = provider(shared);
    second.state().load();
    EXPECT_EQ(second.state().historyId(), first.state().historyId());
    EXPECT_EQ(second.state().summaries({ids[0]}).size(), 1u);
    EXPECT_NE(&second.state(), &first.state());
}

} // namespace
} // namespace qp
