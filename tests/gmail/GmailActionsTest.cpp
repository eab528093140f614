/*
 * Tests GmailProvider's message actions. Each label action sends one messages.batchModify with the
 * ids in the caller's order and fixed add and remove lists. It then updates the sync state's
 * summaries and saves them. trash sends one messages.trash per id, four at a time. A refused
 * request, or an answer that fails to decode, leaves the stored summaries as they were.
 */
#include "gmail/GmailFixture.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;
using Labels = std::vector<std::string>;

class GmailActionsTest : public test::GmailFixture {
protected:
    // A provider whose sync state knows the messages with the labels they
    // have on the server.
    GmailProvider known(const std::vector<std::string>& ids) {
        auto gmail = provider(cache());
        std::vector<MessageSummary> summaries;
        for (const auto& id : ids) {
            MessageSummary s;
            s.id = id;
            const auto labels = server.message(id)->labelIds;
            s.labelIDs.assign(labels.begin(), labels.end());
            summaries.push_back(s);
        }
        gmail.state().load();
        gmail.state().store(summaries);
        gmail.state().save();
        return gmail;
    }
    Labels stateLabels(GmailProvider& gmail, const std::string& id) {
        // operator[] on the result map gives an empty label list when the id is absent.
        return gmail.state().summaries({id})[id].labelIDs;
    }
};

TEST_F(GmailActionsTest, EachActionIsOneBatchChange) {
    const MailLabel work{"Label_7", "Work"};
    struct Case {
        const char* name;
        std::function<void(GmailProvider&, const std::vector<std::string>&)> action;
        Labels add;
        Labels remove;
        Labels before;
        Labels after;
    };
    // Each case lists the labels the action adds and removes, the message's labels before, and the
    // state's labels after. Archive removes INBOX, SPAM and TRASH but keeps user labels such as
    // Label_2. Spam removes only INBOX, so TRASH stays. The after lists are in sorted order, for
    // example Label_2, SPAM, TRASH.
    const std::vector<Case> cases = {
        {"read",
         [](auto& g, auto& ids) { g.setRead(true, ids); },
         {},
         {"UNREAD"},
         {"INBOX", "UNREAD"},
         {"INBOX"}},
        {"unread",
         [](auto& g, auto& ids) { g.setRead(false, ids); },
         {"UNREAD"},
         {},
         {"INBOX"},
         {"INBOX", "UNREAD"}},
        {"star",
         [](auto& g, auto& ids) { g.setStarred(true, ids); },
         {"STARRED"},
         {},
         {"INBOX"},
         {"INBOX", "STARRED"}},
        {"unstar",
         [](auto& g, auto& ids) { g.setStarred(false, ids); },
         {},
         {"STARRED"},
         {"STARRED"},
         {}},
        {"archive",
         [](auto& g, auto& ids) { g.archive(ids); },
         {},
         {"INBOX", "SPAM", "TRASH"},
         {"INBOX", "TRASH", "Label_2"},
         {"Label_2"}},
        {"inbox",
         [](auto& g, auto& ids) { g.moveToInbox(ids); },
         {"INBOX"},
         {"TRASH", "SPAM"},
         {"TRASH"},
         {"INBOX"}},
        {"spam",
         [](auto& g, auto& ids) { g.markSpam(ids); },
         {"SPAM"},
         {"INBOX"},
         {"INBOX", "TRASH", "Label_2"},
         {"Label_2", "SPAM", "TRASH"}},
        {"move",
         [&](auto& g, auto& ids) { g.moveToLabel(ids, work); },
         {"Label_7"},
         {"INBOX", "SPAM", "TRASH"},
         {"INBOX", "UNREAD"},
         {"Label_7", "UNREAD"}},
        {"label on",
         [&](auto& g, auto& ids) { g.setLabel(work, true, ids); },
         {"Label_7"},
         {},
         {"INBOX"},
         {"INBOX", "Label_7"}},
        {"label off",
         [&](auto& g, auto& ids) { g.setLabel(work, false, ids); },
         {},
         {"Label_7"},
         {"INBOX", "Label_7"},
         {"INBOX"}},
    };
    for (const auto& c : cases) {
        FakeGmailServer::Message m;
        m.raw = "Subject: x\r\n\r\nx";
        m.labelIds = std::set<std::string>(c.before.begin(), c.before.end());
        // Two new messages per case keep the cases apart. The action gets them in reverse order,
        // to show the request keeps the caller's order.
        const std::string first = server.addMessage(m);
        const std::string second = server.addMessage(m);
        auto gmail = known({first, second});
        // Clearing the log after known() leaves only the action's own requests to count.
        server.clearLog();
        c.action(gmail, {second, first});

        const auto sent = server.requests("messages.batchModify");
        ASSERT_EQ(sent.size(), 1u) << c.name;
        const Json body = json::parse(sent[0].body);
        EXPECT_EQ(body["ids"], Json::array({second, first})) << c.name;
        EXPECT_EQ(body["addLabelIds"].get<Labels>(), c.add) << c.name;
        EXPECT_EQ(body["removeLabelIds"].get<Labels>(), c.remove) << c.name;
        // The first message is read from the live state, the second from a new provider, so both
        // the update and the save are checked.
        EXPECT_EQ(stateLabels(gmail, first), c.after) << c.name;
        // Saved: a provider made now reads the change from the snapshot.
        auto later = provider(cache());
        later.state().load();
        EXPECT_EQ(stateLabels(later, second), c.after) << c.name;
    }
}

// Empty id lists return before any request, for label actions and trash alike.
TEST_F(GmailActionsTest, NoIdsNoRequest) {
    auto gmail = provider(cache());
    gmail.setRead(true, {});
    gmail.archive({});
    gmail.trash({});
    EXPECT_TRUE(server.requests().empty());
}

// A 400 throws MailError and the state keeps UNREAD.
TEST_F(GmailActionsTest, RefusedChangesLeaveTheSyncStateAlone) {
    const auto ids = server.addMessages(2, {"INBOX", "UNREAD"});
    auto gmail = known(ids);
    server.fail("messages.batchModify", FakeGmailServer::Fault(400, "bad"));
    EXPECT_THROW(gmail.setRead(true, ids), MailError);
    EXPECT_EQ(stateLabels(gmail, ids[0]), (Labels{"INBOX", "UNREAD"}));
    // An answer that is not JSON fails after the server changed the message.
    server.fail("messages.batchModify", FakeGmailServer::Fault(200, "<html>"));
    // A 200 that is not JSON throws JsonDecodeError rather than MailError. The state stays as it
    // was, so it now differs from the server.
    EXPECT_THROW(gmail.setRead(true, ids), JsonDecodeError);
    EXPECT_EQ(stateLabels(gmail, ids[0]), (Labels{"INBOX", "UNREAD"}));
}

// holdUntilInFlight holds trash requests until four are open, so reaching it shows four ran
// together. maxInFlight shows there were never more. Afterwards each summary carries only TRASH
// and its mailbox is "Trash".
TEST_F(GmailActionsTest, TrashRunsFourAtATime) {
    const auto ids = server.addMessages(10, {"INBOX"});
    auto gmail = known(ids);
    server.holdUntilInFlight("messages.trash", 4);
    server.setLatency("messages.trash", std::chrono::milliseconds(5));
    gmail.trash(ids);
    EXPECT_EQ(server.count("messages.trash"), 10u);
    EXPECT_EQ(server.maxInFlight("messages.trash"), 4);
    for (const auto& id : ids) {
        EXPECT_EQ(stateLabels(gmail, id), Labels{"TRASH"});
        EXPECT_TRUE(server.message(id)->labelIds.contains("TRASH"));
    }
    EXPECT_EQ(gmail.state().summaries({ids[0]})[ids[0]].mailbox, "Trash");
}

TEST_F(GmailActionsTest, OneFailedTrashFailsTheCallAndChangesNoSummary) {
    const auto ids = server.addMessages(10, {"INBOX"});
    auto gmail = known(ids);
    // Only the fourth id's trash fails, yet the whole call throws. None of the ten summaries
    // change, including those whose trash went through on the server.
    server.fail("messages.trash", FakeGmailServer::Fault(500, "no").onlyFor(ids[3]));
    EXPECT_THROW(gmail.trash(ids), MailError);
    for (const auto& id : ids) {
        EXPECT_EQ(stateLabels(gmail, id), Labels{"INBOX"});
    }
}

} // namespace
} // namespace qp
