/*
 * Tests sidebarCounts and inboxUnreadCount, which read counters through labels.get with
 * fields=messagesUnread,messagesTotal. Three system-label requests are always made, plus one per
 * user label, at most five at a time. In the result map, inbox shows its unread count and drafts
 * its total. Keys are "system:..." or "label:<id>", and labels whose count is zero are left out.
 */
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

class GmailCountsTest : public test::GmailFixture {};

TEST_F(GmailCountsTest, CountsFromTheLabelsCounters) {
    server.addMessages(3, {"INBOX", "UNREAD"});
    server.addMessages(2, {"INBOX"});
    server.addDraft("Subject: d\r\n\r\nx");
    const std::string work = server.addUserLabel("Work");
    const std::string quiet = server.addUserLabel("Quiet");
    const std::string odd = server.addUserLabel("a/b c");
    server.addMessages(7, {work, "UNREAD"});
    server.addMessages(2, {quiet});
    FakeGmailServer::Label spaced;
    spaced.id = "id/with space";
    spaced.name = "Spaced";
    spaced.messagesUnread = 4;
    server.addLabel(spaced);

    auto gmail = provider();
    EXPECT_EQ(gmail.sidebarCounts({}),
              (std::map<std::string, std::int64_t>{{"system:inbox", 3}, {"system:drafts", 1}}));
    // Three labels.get calls even with no user labels, though only inbox and drafts are non-zero.
    EXPECT_EQ(server.count("labels.get"), 3u);
    for (const auto& request : server.requests("labels.get")) {
        EXPECT_EQ(request.query, (std::vector<std::pair<std::string, std::string>>{
                                     {"fields", "messagesUnread,messagesTotal"}}));
    }

    // Work is listed twice but appears as one key. Quiet, which has only read messages, and "a/b
    // c", which has none, are missing because zero counts are omitted.
    const auto counts = gmail.sidebarCounts({{work, "Work"},
                                             {quiet, "Quiet"},
                                             {odd, "a/b c"},
                                             {"id/with space", "Spaced"},
                                             {work, "Work"}});
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"system:inbox", 3},
                                                           {"system:drafts", 1},
                                                           {"label:" + work, 7},
                                                           {"label:id/with space", 4}}));
    bool escaped = false;
    for (const auto& request : server.requests("labels.get")) {
        // The id containing a slash and a space must reach the server as one encoded path segment.
        escaped = escaped || request.path.ends_with("/labels/id%2Fwith%20space");
    }
    EXPECT_TRUE(escaped);
    EXPECT_EQ(gmail.inboxUnreadCount(), 3);
}

TEST_F(GmailCountsTest, FiveAtATimeAndOneFailureFailsTheCall) {
    std::vector<MailLabel> labels;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "L" + std::to_string(i);
        labels.push_back({server.addUserLabel(name), name});
    }
    server.holdUntilInFlight("labels.get", 5);
    auto gmail = provider();
    gmail.sidebarCounts(labels);
    EXPECT_EQ(server.maxInFlight("labels.get"), 5);
    // Nine user labels plus the three system requests make 12.
    EXPECT_EQ(server.count("labels.get"), 12u);

    // A failure on a single label fails the whole call with that label's server error.
    server.fail("labels.get", FakeGmailServer::Fault(500, "broken").onlyFor(labels[4].id));
    try {
        gmail.sidebarCounts(labels);
        FAIL();
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "Server error 500: broken");
    }
    // A missing counter is zero; a body that is not JSON fails.
    server.fail("labels.get", FakeGmailServer::Fault(200, "{}").onlyFor("INBOX"));
    EXPECT_EQ(gmail.inboxUnreadCount(), 0);
    server.fail("labels.get", FakeGmailServer::Fault(200, "<html>").onlyFor("INBOX"));
    EXPECT_THROW(gmail.inboxUnreadCount(), JsonDecodeError);
}

} // namespace
} // namespace qp
