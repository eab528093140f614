// Answers no Gmail server gives, from a server that means harm: each ends in
// a clear error or a bounded amount of work, never in a crash or a feed that
// does not end.
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace qp {
namespace {

using test::FakeGmailServer;

// levels '[' followed by levels ']', so 2 gives "[[]]" and 150000 gives 300000 bytes.
std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

class GmailHostileAnswersTest : public test::GmailFixture {
protected:
    const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);
};

// Each case has its route answer once with a body nested 150000 arrays deep. The call must fail
// with the decoder's nesting message whichever route carried it.
TEST_F(GmailHostileAnswersTest, DeepAnswersFailWithoutBuildingTheValue) {
    const std::string deep = nestedArrays(150000); // about 300 KB
    const std::string deepText = "The data couldn’t be read because it is nested too deeply.";
    struct Case {
        std::string route;
        std::string body;
        std::function<void(GmailProvider&)> call;
    };
    const Case cases[] = {
        {"labels.list", R"({"labels":[{"a":)" + deep + "}]}",
         [](GmailProvider& gmail) {
             gmail.listLabels();
         }},
        {"messages.list", R"({"messages":[{"id":"m","x":)" + deep + "}]}",
         [this](GmailProvider& gmail) {
             gmail.listMessages(inbox, std::nullopt, 0, 25, false);
         }},
        {"messages.get", R"({"id":"m","payload":{"headers":)" + deep + "}}",
         [this](GmailProvider& gmail) {
             gmail.listMessages(inbox, std::nullopt, 0, 25, false);
         }},
        {"labels.get", R"({"messagesUnread":1,"x":)" + deep + "}",
         [](GmailProvider& gmail) {
             gmail.inboxUnreadCount();
         }},
        {"profile", deep,
         [this](GmailProvider&) {
             GmailProvider::profileEmail(tokens, options());
         }},
        {"drafts.list", R"({"drafts":)" + deep + "}",
         [](GmailProvider& gmail) {
             gmail.draftID("m");
         }},
        // The token answer of the refresh a rejected token starts.
        {"token", R"({"access_token":"t","x":)" + deep + "}",
         [this](GmailProvider& gmail) {
             // The 401 on labels.list starts a token refresh, and the deep body is that refresh's
             // answer.
             server.fail("labels.list", FakeGmailServer::Fault(401, "{}"));
             gmail.listLabels();
         }},
    };
    for (const auto& c : cases) {
        // One inbox message per case gives messages.list an id, so the messages.get case reaches
        // its route. A new provider is made per case.
        server.addMessages(1, {"INBOX"});
        auto gmail = provider();
        server.fail(c.route, FakeGmailServer::Fault(200, c.body));
        try {
            c.call(gmail);
            ADD_FAILURE() << c.route << " accepted";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), deepText) << c.route;
        }
        // At least one request on the route shows that the error came from that route's answer.
        EXPECT_GE(server.count(c.route), 1u) << c.route;
        server.clearLog();
    }

    // The history feed reads a failed page as no change.
    auto gmail = provider();
    gmail.state().reset(server.historyId());
    server.fail("history", FakeGmailServer::Fault(200, R"({"history":)" + deep + "}"));
    EXPECT_FALSE(gmail.syncHistory());
    EXPECT_EQ(gmail.state().historyId(), server.historyId());
}

// 200000 empty objects are shallow but hold too many values, so the decoder gives its too-large
// message instead.
TEST_F(GmailHostileAnswersTest, AnswersKeepingTooManyValuesAreRefused) {
    std::string empties;
    for (int i = 0; i < 200000; ++i) {
        empties += i == 0 ? "{}" : ",{}";
    }
    struct Case {
        std::string route;
        std::string body;
        std::function<void(GmailProvider&)> call;
    };
    const Case cases[] = {
        {"labels.list", R"({"labels":[)" + empties + "]}",
         [](GmailProvider& gmail) {
             gmail.listLabels();
         }},
        {"messages.list", R"({"messages":[)" + empties + "]}",
         [this](GmailProvider& gmail) {
             gmail.listMessages(inbox, std::nullopt, 0, 25, false);
         }},
        {"messages.get", R"({"id":"m","payload":{"headers":[)" + empties + "]}}",
         [this](GmailProvider& gmail) {
             gmail.listMessages(inbox, std::nullopt, 0, 25, false);
         }},
    };
    for (const auto& c : cases) {
        server.addMessages(1, {"INBOX"});
        auto gmail = provider();
        server.fail(c.route, FakeGmailServer::Fault(200, c.body));
        try {
            c.call(gmail);
            ADD_FAILURE() << c.route << " accepted";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The data couldn’t be read because it is too large.")
                << c.route;
        }
    }
}

// Every one of historyPages+20 queued pages names a next page and removes UNREAD. The refresh
// stops after Limits::historyPages pages and reports a reload. It discards the summaries and takes
// the server's historyId as the new baseline, not the pages' 999999.
TEST_F(GmailHostileAnswersTest, EndlessHistoryTokensEndInAFullReload) {
    const auto ids = server.addMessages(1, {"INBOX", "UNREAD"});
    auto gmail = provider();
    gmail.state().reset("1");
    MessageSummary known;
    known.id = ids[0];
    known.accountID = accountID;
    known.labelIDs = {"INBOX", "UNREAD"};
    gmail.state().store({known});
    // A new token on every page, more pages than one refresh reads.
    for (int page = 0; page < GmailProvider::Limits::historyPages + 20; ++page) {
        const std::string token = "t" + std::to_string(page);
        server.fail("history",
                    FakeGmailServer::Fault(
                        200, R"({"history":[{"labelsRemoved":[{"message":{"id":")" + ids[0] +
                                 R"("},"labelIds":["UNREAD"]}]}],)"
                                 R"("nextPageToken":")" +
                                 token + R"(","historyId":"999999"})"));
    }

    const auto refresh = gmail.refreshHistory();
    EXPECT_TRUE(refresh.changed);
    EXPECT_TRUE(refresh.reloaded);
    // pages and changes both equal the limit: one change per page read, and no request past the
    // limit.
    EXPECT_EQ(refresh.pages, GmailProvider::Limits::historyPages);
    EXPECT_EQ(refresh.changes, GmailProvider::Limits::historyPages);
    EXPECT_EQ(server.count("history"), std::size_t(GmailProvider::Limits::historyPages));
    // The pages' history id was never taken; the new baseline is the server's.
    EXPECT_EQ(gmail.state().historyId(), server.historyId());
    EXPECT_EQ(gmail.state().count(), 0u);
}

// Every queued drafts.list page names a next page. draftID gives up after Limits::draftsPages
// requests and returns nullopt.
TEST_F(GmailHostileAnswersTest, EndlessDraftTokensEndTheLookup) {
    for (int page = 0; page < GmailProvider::Limits::draftsPages + 20; ++page) {
        server.fail("drafts.list",
                    FakeGmailServer::Fault(200, R"({"drafts":[],"nextPageToken":"d)" +
                                                    std::to_string(page) + R"("})"));
    }
    auto gmail = provider();
    EXPECT_EQ(gmail.draftID("m"), std::nullopt);
    EXPECT_EQ(server.count("drafts.list"), std::size_t(GmailProvider::Limits::draftsPages));
}

} // namespace
} // namespace qp
