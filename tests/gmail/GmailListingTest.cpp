/*
 * Tests how the Gmail provider lists a mailbox: the query each mailbox sends, how pages, totals
 * and the last-page offset follow from id listings, how per-message metadata fetches run in
 * parallel and fail, and how a shared cache and sync state spare requests on later listings. Most
 * tests fill the fixture's fake server, build a provider, then count or inspect logged requests
 * per route, with clearLog scoping those counts between steps. The size cases build a separate
 * server each, so their counts start at zero.
 */
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <future>
#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

// Returns the request's query parameters as ordered name/value pairs, so comparisons also check
// order and repeated names.
std::vector<std::pair<std::string, std::string>> itemsOf(const FakeGmailServer::Request& r) {
    return r.query;
}

class GmailListingTest : public test::GmailFixture {
protected:
    const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);

    // Message ids of a page, in page order.
    std::vector<std::string> idsOf(const MessagePage& page) {
        std::vector<std::string> ids;
        for (const auto& m : page.messages) {
            ids.push_back(m.id);
        }
        return ids;
    }
    // The server lists newest first: the reverse of the order they were added.
    std::vector<std::string> listed(std::vector<std::string> added, std::size_t from,
                                    std::size_t count) {
        // Works on a copy, then slices [from, from + count) clamped to the size: 30 added, from
        // 25, count 25 gives end min(30, 50) = 30 and start 25, the five oldest ids, newest first;
        // a start past the end yields nothing.
        std::reverse(added.begin(), added.end());
        const auto end = std::min(added.size(), from + count);
        return {added.begin() + static_cast<std::ptrdiff_t>(std::min(from, end)),
                added.begin() + static_cast<std::ptrdiff_t>(end)};
    }
};

TEST_F(GmailListingTest, ListingsOfDifferentSizes) {
    // Per case: messages in the inbox, requested offset, expected page length, hasMore, total,
    // messages.list requests made by the listing, and the expected last-page offset.
    struct Case {
        int messages;
        std::int64_t offset;
        std::size_t shown;
        bool hasMore;
        std::optional<std::int64_t> total;
        std::size_t listRequests;
        std::int64_t lastPage;
    };
    const std::vector<Case> cases = {
        {25, 0, 25, false, 25, 1, 0},
        {30, 0, 25, true, 30, 1, 25},
        {30, 25, 5, false, 30, 1, 25},
        {30, 50, 0, false, 30, 1, 25},
        // More than one page of ids: the total is the label's own counter.
        {501, 0, 25, true, 501, 1, 500},
    };
    for (const auto& c : cases) {
        // A separate server per case, wired into the provider through its API base and HTTP
        // client, so request counts belong to this case alone.
        FakeGmailServer fresh;
        const auto added = fresh.addMessages(c.messages, {"INBOX"});
        auto options = this->options();
        options.apiBase = fresh.apiBase();
        options.http = &fresh.http();
        GmailProvider gmail(
            Account(accountID, ProviderKind::google, "me@example.com", std::nullopt, std::nullopt),
            fresh.tokenManager(accountID), nullptr, options);
        const auto page = gmail.listMessages(inbox, std::nullopt, c.offset, 25, false);
        EXPECT_EQ(idsOf(page), listed(added, static_cast<std::size_t>(c.offset), 25)) << c.messages;
        EXPECT_EQ(page.messages.size(), c.shown) << c.messages;
        EXPECT_EQ(page.hasMore, c.hasMore) << c.messages << "@" << c.offset;
        EXPECT_EQ(page.total, c.total) << c.messages << "@" << c.offset;
        EXPECT_EQ(fresh.count("messages.list"), c.listRequests) << c.messages;
        // labels.get is asked only when the ids do not fit in one listing.
        EXPECT_EQ(fresh.count("labels.get"), c.messages > 500 ? 1u : 0u);
        EXPECT_EQ(gmail.lastPageOffset(inbox, std::nullopt, 25), c.lastPage) << c.messages;
        // lastPageOffset reuses the ids from the listing when they fit in one listing; with 501 it
        // lists once more.
        EXPECT_EQ(fresh.count("messages.list"), c.messages > 500 ? 2u : 1u) << c.messages;
    }
}

TEST_F(GmailListingTest, LastPageOffsetEdges) {
    server.addMessages(50, {"INBOX"});
    auto gmail = provider();
    // 50 messages fill exactly two pages, so the last starts at 25; a page size of 0 and an empty
    // spam box both give 0, and 51 messages give 50.
    EXPECT_EQ(gmail.lastPageOffset(inbox, std::nullopt, 25), 25);
    EXPECT_EQ(gmail.lastPageOffset(inbox, std::nullopt, 0), 0);
    EXPECT_EQ(gmail.lastPageOffset(MailboxRef::system(Mailbox::spam), std::nullopt, 25), 0);
    server.addMessages(1, {"INBOX"});
    EXPECT_EQ(provider().lastPageOffset(inbox, std::nullopt, 25), 50);
}

TEST_F(GmailListingTest, QueriesSelectTheMailbox) {
    struct Case {
        MailboxRef ref;
        std::optional<std::string> search;
        std::string key;
        std::vector<std::pair<std::string, std::string>> items;
    };
    // Keys take the form "kind:id|search"; an empty search acts like none, archive sends no label
    // filter, spam and trash add includeSpamTrash, drafts maps to DRAFT, a user label sends its
    // id, and search text arrives unchanged, plus sign and space included.
    const std::vector<Case> cases = {
        {inbox, std::nullopt, "system:inbox|", {{"labelIds", "INBOX"}}},
        {inbox, "", "system:inbox|", {{"labelIds", "INBOX"}}},
        {MailboxRef::system(Mailbox::archive), std::nullopt, "system:archive|", {}},
        {MailboxRef::system(Mailbox::spam),
         "x",
         "system:spam|x",
         {{"labelIds", "SPAM"}, {"q", "x"}, {"includeSpamTrash", "true"}}},
        {MailboxRef::system(Mailbox::trash),
         std::nullopt,
         "system:trash|",
         {{"labelIds", "TRASH"}, {"includeSpamTrash", "true"}}},
        {MailboxRef::system(Mailbox::drafts),
         std::nullopt,
         "system:drafts|",
         {{"labelIds", "DRAFT"}}},
        {MailboxRef::label({"Label_4", "Work"}),
         "a+b c",
         "label:Label_4|a+b c",
         {{"labelIds", "Label_4"}, {"q", "a+b c"}}},
    };
    for (const auto& c : cases) {
        const auto q = GmailProvider::query(c.ref, c.search);
        EXPECT_EQ(q.key, c.key);
        server.clearLog();
        provider().messageIDs(c.ref, c.search, 1);
        const auto sent = server.requests("messages.list");
        ASSERT_EQ(sent.size(), 1u) << c.key;
        auto expected = c.items;
        // Every listing appends the page size of 500 and a fields mask limiting the answer to ids,
        // next page token and estimate, after the mailbox items.
        expected.push_back({"maxResults", "500"});
        expected.push_back({"fields", "messages/id,nextPageToken,resultSizeEstimate"});
        EXPECT_EQ(itemsOf(sent[0]), expected) << c.key;
    }
}

TEST_F(GmailListingTest, SearchTotalIsTheEstimateAndArchiveTotalTheProfile) {
    // Subjects alternate between even and odd, so 255 of the 510 messages match "odd".
    for (int i = 0; i < 510; ++i) {
        FakeGmailServer::Message m;
        m.raw = "Subject: " + std::string(i % 2 ? "odd" : "even") + "\r\n\r\nx";
        m.labelIds = {"INBOX"};
        server.addMessage(m);
    }
    auto gmail = provider();
    auto page = gmail.listMessages(inbox, "odd", 0, 25, false);
    EXPECT_EQ(page.total, 255);
    EXPECT_TRUE(page.hasMore);
    // The archive total comes from one profile request, counting all 510 messages.
    page = gmail.listMessages(MailboxRef::system(Mailbox::archive), std::nullopt, 0, 25, false);
    EXPECT_EQ(server.count("profile"), 1u);
    EXPECT_EQ(page.total, 510);
    // A failing total leaves it absent without failing the page.
    server.fail("labels.get", FakeGmailServer::Fault(500, "down"));
    page = gmail.listMessages(inbox, std::nullopt, 0, 25, false);
    EXPECT_EQ(page.messages.size(), 25u);
    EXPECT_FALSE(page.total);
}

TEST_F(GmailListingTest, WarmPagesComeFromTheSyncStateAndRefreshRelistsOnlyOnChange) {
    const auto added = server.addMessages(40, {"INBOX"});
    auto shared = cache();
    auto gmail = provider(shared);
    // A refreshed listing fetches metadata once for each of the 25 shown messages.
    auto page = gmail.listMessages(inbox, std::nullopt, 0, 25, true);
    EXPECT_EQ(server.count("messages.get"), 25u);
    EXPECT_EQ(page.messages.size(), 25u);

    // Same provider, refresh with no change: no list and no metadata request.
    server.clearLog();
    page = gmail.listMessages(inbox, std::nullopt, 0, 25, true);
    EXPECT_EQ(server.count("history"), 1u);
    EXPECT_EQ(server.count("messages.list"), 0u);
    EXPECT_EQ(server.count("messages.get"), 0u);

    // A second provider reads the snapshot: a cold listing, warm summaries.
    server.clearLog();
    auto second = provider(shared);
    page = second.listMessages(inbox, std::nullopt, 0, 25, false);
    EXPECT_EQ(server.count("messages.list"), 1u);
    EXPECT_EQ(server.count("messages.get"), 0u);

    // A change found in the history lists again from the first page.
    server.changeLabels(added.back(), {"STARRED"}, {});
    server.clearLog();
    page = gmail.listMessages(inbox, std::nullopt, 0, 25, true);
    const auto lists = server.requests("messages.list");
    ASSERT_EQ(lists.size(), 1u);
    // No pageToken means the relisting started again from the first page.
    for (const auto& [name, value] : lists[0].query) {
        EXPECT_NE(name, "pageToken");
    }
    EXPECT_TRUE(page.messages.front().isStarred);
    EXPECT_EQ(server.count("messages.get"), 0u);
}

TEST_F(GmailListingTest, MetadataFanOutIsBoundedAndKeepsPageOrder) {
    // The peak of concurrent metadata requests must equal five, reached but not exceeded, and the
    // page keeps listing order whatever order the answers finish in.
    const auto added = server.addMessages(12, {"INBOX"});
    server.holdUntilInFlight("messages.get", 5);
    server.setLatency("messages.get", std::chrono::milliseconds(5));
    auto page = provider().listMessages(inbox, std::nullopt, 0, 12, false);
    EXPECT_EQ(server.maxInFlight("messages.get"), 5);
    EXPECT_EQ(idsOf(page), listed(added, 0, 12));
    for (const auto& request : server.requests("messages.get")) {
        EXPECT_EQ(request.query,
                  (std::vector<std::pair<std::string, std::string>>{{"format", "metadata"},
                                                                    {"metadataHeaders", "From"},
                                                                    {"metadataHeaders", "To"},
                                                                    {"metadataHeaders", "Subject"},
                                                                    {"metadataHeaders", "Date"}}));
    }
}

TEST_F(GmailListingTest, OneFailingMetadataFetchFailsThePageAndStoresNothing) {
    const auto added = server.addMessages(12, {"INBOX"});
    // The first listed fails at once while the others are slow: no job
    // starts after the failure.
    server.fail("messages.get", FakeGmailServer::Fault(500, "gone").onlyFor(added.back()));
    server.setLatency("messages.get", std::chrono::milliseconds(300));
    auto gmail = provider();
    EXPECT_THROW(gmail.listMessages(inbox, std::nullopt, 0, 12, false), MailError);
    EXPECT_EQ(gmail.state().count(), 0u);
    EXPECT_LE(server.count("messages.get"), 5u);
}

TEST_F(GmailListingTest, FirstFailureCancelsTheRequestsInFlight) {
    const auto added = server.addMessages(6, {"INBOX"});
    server.fail("messages.get", FakeGmailServer::Fault(500, "gone")
                                    .onlyFor(added.back())
                                    .after(std::chrono::milliseconds(100)));
    // The others would wait here for a minute.
    server.holdUntilInFlight("messages.get", 99, std::chrono::seconds(60));
    auto gmail = provider();
    auto listing = std::async(std::launch::async, [&] {
        try {
            gmail.listMessages(inbox, std::nullopt, 0, 25, false);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    });
    const bool ended = listing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    server.releaseHolds();
    ASSERT_TRUE(ended);
    // The error text carries the server's status and body.
    EXPECT_EQ(listing.get(), "Server error 500: gone");
}

TEST_F(GmailListingTest, AnswerWithoutIdStaysOnItsPage) {
    const auto added = server.addMessages(2, {"INBOX"});
    // added[0] is the older message and so second on the page; its answer has no id, yet the
    // summary keeps the requested id and the snippet, and nothing is stored under an empty id.
    server.fail("messages.get",
                FakeGmailServer::Fault(200, R"({"labelIds":["INBOX"],"snippet":"no id"})")
                    .onlyFor(added[0]));
    auto gmail = provider();
    const auto page = gmail.listMessages(inbox, std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), 2u);
    EXPECT_EQ(page.messages[1].id, added[0]);
    EXPECT_EQ(page.messages[1].snippet, "no id");
    EXPECT_TRUE(gmail.state().summaries({""}).empty());
}

TEST_F(GmailListingTest, MailboxShowsLabelNames) {
    const std::string work = server.addUserLabel("Work");
    FakeGmailServer::Message m;
    m.raw = "Subject: s\r\n\r\nx";
    m.labelIds = {work, "Label_999", "STARRED"};
    server.addMessage(m);
    auto gmail = provider();
    const auto page =
        gmail.listMessages(MailboxRef::label({work, "Work"}), std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), 1u);
    ASSERT_EQ(work, "Label_1"); // sorts before Label_999
    // Shown names resolve known ids through one labels listing, dropping the unknown Label_999 and
    // STARRED, while the stored summary keeps the raw user label ids joined by commas.
    EXPECT_EQ(page.messages[0].mailbox, "Work, All Mail");
    EXPECT_EQ(server.count("labels.list"), 1u);
    // The state keeps the ids.
    EXPECT_EQ(gmail.state().summaries({page.messages[0].id}).begin()->second.mailbox,
              "Label_1,Label_999");
}

TEST_F(GmailListingTest, FailedRefreshOrListFailsThePage) {
    auto gmail = provider();
    // A failing profile request fails a refreshed listing; a non-JSON list answer surfaces as
    // JsonDecodeError rather than MailError.
    server.fail("profile", FakeGmailServer::Fault(401, "{}", 2));
    EXPECT_THROW(gmail.listMessages(inbox, std::nullopt, 0, 25, true), MailError);
    server.fail("messages.list", FakeGmailServer::Fault(200, "<html>"));
    EXPECT_THROW(gmail.listMessages(inbox, std::nullopt, 0, 25, false), JsonDecodeError);
}

} // namespace
} // namespace qp
