/*
 * Tests IMAPClient's mailbox and message commands: the exact line each one writes, how it decodes
 * its untagged answers, and the client state that later calls read. That state is the selected
 * mailbox, UIDVALIDITY, the message count, UIDNEXT, expunge tracking, the hierarchy delimiter and
 * the capabilities. `replies` feeds one scripted answer per write, and `withCapabilities` uses tag
 * Q1 for CAPABILITY so the command under test starts at Q2. Tests that vary capabilities rebuild
 * the transport and client for each case, so tags and state start fresh.
 */
#include "imap/IMAPClient.hpp"
#include "model/MailError.hpp"
#include "support/ScriptedTransport.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::ScriptedTransport;
using Strings = std::vector<std::string>;

class IMAPCommandsTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // Held by unique_ptr so a test can swap in a fresh client together with a fresh transport.
    std::unique_ptr<IMAPClient> client = std::make_unique<IMAPClient>(transport);

    // After each write, pushes the next answer ("" pushes nothing).
    void replies(Strings answers) {
        auto queue = std::make_shared<Strings>(std::move(answers));
        transport->onWrite = [queue](ScriptedTransport& t, std::string_view) {
            if (!queue->empty()) {
                // An empty answer lets one write go unanswered while the queue still moves on to
                // the next.
                if (!queue->front().empty()) {
                    t.push(queue->front());
                }
                queue->erase(queue->begin());
            }
        };
    }
    // A client whose capabilities are these (after its Q1 CAPABILITY).
    void withCapabilities(const std::string& capabilities) {
        transport->push("* CAPABILITY " + capabilities + "\r\nQ1 OK\r\n");
        client->capability();
    }
    // The writes after the first `skip`.
    Strings writesAfter(std::size_t skip) {
        const auto& all = transport->writes();
        // std::min keeps `skip` within the number of writes, and the cast gives the iterator
        // offset a signed type.
        return Strings(all.begin() + static_cast<long>(std::min(skip, all.size())), all.end());
    }
};

// uidSet sorts, drops duplicates and joins consecutive runs into a:b. For example, {7,3,4,5,9,4}
// becomes 3,4,5,7,9 and then "3:5,7,9". An empty input gives "".
TEST(IMAPUidSetTest, Table) {
    const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
        {{7, 3, 4, 5, 9, 4}, "3:5,7,9"},
        {{1, 2, 3}, "1:3"},
        {{5}, "5"},
        {{10, 8}, "8,10"},
        {{2, 2, 3}, "2:3"},
        {{}, ""},
        {{4294967295, 1}, "1,4294967295"},
    };
    for (const auto& [uids, set] : cases) {
        EXPECT_EQ(IMAPClient::uidSet(uids), set);
    }
}

TEST_F(IMAPCommandsTest, ListDecodesEntries) {
    // Of the five LIST lines, only the ones that carry a name are kept: the entry with no name and
    // the entry with a NIL name are dropped, and STATUS is ignored. Flags come back lower-cased,
    // and a NIL delimiter becomes nullopt. The literal name is kept byte for byte, so "Entw&APw"
    // is not decoded.
    replies({"* LIST (\\HasNoChildren \\Sent) \".\" \"Sent Items\"\r\n"
             "* LIST (\\Noselect) NIL \"\"\r\n"
             "* LIST (\\HasNoChildren) \"/\"\r\n"
             "* LIST () \"/\" {8}\r\nEntw&APw\r\n"
             "* LIST () \"/\" NIL\r\n"
             "* STATUS x (MESSAGES 1)\r\n"
             "Q1 OK done\r\n"});
    const auto listed = client->list();
    EXPECT_EQ(transport->writes(), Strings{"Q1 LIST \"\" \"*\"\r\n"});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0],
              (IMAPClient::ListedMailbox{"Sent Items", {"\\hasnochildren", "\\sent"}, "."}));
    EXPECT_EQ(listed[1], (IMAPClient::ListedMailbox{"", {"\\noselect"}, std::nullopt}));
    EXPECT_EQ(listed[2].name, "Entw&APw");
    // The last entry that named a delimiter wins.
    EXPECT_EQ(client->delimiter(), "/");
}

TEST_F(IMAPCommandsTest, SelectTracksTheMailboxAndItsUIDValidity) {
    // One answer per write: the five SELECTs, plus a "+" for the literal name. "Entwürfe" takes a
    // literal and so two writes.
    replies({"* 3 EXISTS\r\n* OK [UIDVALIDITY 42] UIDs valid\r\nQ1 OK [READ-WRITE] done\r\n",
             "* OK [UIDVALIDITY 43] again\r\nQ2 OK\r\n", "+ \r\n",
             "* OK [UIDVALIDITY x]\r\nQ3 OK\r\n", "Q4 NO no such mailbox\r\n"});
    client->select("INBOX");
    EXPECT_EQ(client->selected(), "INBOX");
    EXPECT_EQ(client->uidValidity(), 42);
    // Selecting the mailbox that is already selected sends nothing unless the second argument asks
    // for it.
    client->select("INBOX"); // already selected: nothing sent
    EXPECT_EQ(transport->writes().size(), 1u);
    client->select("INBOX", true);
    EXPECT_EQ(client->uidValidity(), 43);
    client->select("Entwürfe");
    // "UIDVALIDITY x" is not an integer, so no stale 43 survives; the value is unknown instead.
    EXPECT_EQ(client->uidValidity(), std::nullopt);
    EXPECT_EQ(client->selected(), "Entwürfe");
    // A refused SELECT leaves no mailbox selected and no UIDVALIDITY.
    EXPECT_THROW(client->select("Gone"), MailError);
    EXPECT_EQ(client->selected(), std::nullopt);
    EXPECT_EQ(client->uidValidity(), std::nullopt);
    EXPECT_EQ(transport->writes(),
              (Strings{"Q1 SELECT \"INBOX\"\r\n", "Q2 SELECT \"INBOX\"\r\n", "Q3 SELECT {9}\r\n",
                       "Entwürfe\r\n", "Q4 SELECT \"Gone\"\r\n"}));
}

TEST_F(IMAPCommandsTest, SelectGoesThroughTheLiteralHandshake) {
    replies({"+ \r\n", "Q1 OK\r\n"});
    client->select("Entwürfe");
    EXPECT_EQ(client->selected(), "Entwürfe");
}

TEST_F(IMAPCommandsTest, SearchCollectsIntegers) {
    // The first answer is the continuation for the 7-byte literal "Grüße", in which ü and ß take
    // two bytes each.
    replies({"+ \r\n", "* SEARCH 2 84 882\r\n* SEARCH\r\n* SEARCH 5 x (MODSEQ 9)\r\nQ1 OK\r\n"});
    const auto uids =
        client->search({IMAPArg::text("CHARSET UTF-8 TEXT "), IMAPArg::quoted("Grüße")});
    // Integers are gathered across every SEARCH line in order. An empty SEARCH adds nothing, and
    // the atom "x" and the list after 5 are skipped.
    EXPECT_EQ(uids, (std::vector<std::int64_t>{2, 84, 882, 5}));
    EXPECT_EQ(transport->writes().front(), "Q1 UID SEARCH CHARSET UTF-8 TEXT {7}\r\n");
}

TEST_F(IMAPCommandsTest, SelectReadsTheCountAndTheNextUID) {
    // The second SELECT's answer reports only UIDVALIDITY.
    replies({"* 172 EXISTS\r\n* 1 RECENT\r\n* OK [UIDNEXT 4392] next\r\n"
             "* OK [UIDVALIDITY 9] ok\r\nQ1 OK\r\n",
             "* OK [UIDVALIDITY 9] ok\r\nQ2 OK\r\n"});
    client->select("INBOX");
    EXPECT_EQ(client->exists(), 172);
    EXPECT_EQ(client->uidNext(), 4392);
    // A SELECT that reports neither leaves both unknown, not stale.
    client->select("Archive");
    EXPECT_EQ(client->exists(), std::nullopt);
    EXPECT_EQ(client->uidNext(), std::nullopt);
}

TEST_F(IMAPCommandsTest, StandInsForMessagesExpungedInTheSameAnswerAreDropped) {
    // Script: a SELECT with 3 messages, then a FETCH answer in which message 2 is expunged, then a
    // plain EXPUNGE, then VANISHED lines.
    replies({"* 3 EXISTS\r\n* OK [UIDNEXT 4] x\r\n* OK [UIDVALIDITY 1] x\r\nQ1 OK\r\n",
             // What a server answers for a message another client removed.
             "* 2 FETCH (UID 2 FLAGS (\\Deleted) INTERNALDATE \"01-Jan-1970 00:00:00 +0000\" "
             "RFC822.SIZE 0)\r\n* 3 FETCH (UID 3 FLAGS (\\Seen) RFC822.SIZE 10)\r\n"
             "* 2 EXPUNGE\r\nQ2 OK [EXPUNGEISSUED] Some messages were expunged\r\n",
             "* 1 EXPUNGE\r\nQ3 OK\r\n", "* VANISHED (EARLIER) 7:8\r\n* VANISHED 3\r\nQ4 OK\r\n"});
    client->select("INBOX");
    const std::uint64_t before = client->expungeEvents();
    const auto fetched = client->fetch({2, 3}, "FLAGS");
    // UID 2 is reported and then expunged within the same answer, so only UID 3 is returned. The
    // count falls from 3 to 2, and UID 2 is queued as vanished.
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].uid, 3);
    EXPECT_TRUE(client->expungeIssued());
    EXPECT_EQ(client->expungeEvents(), before + 2);
    EXPECT_EQ(client->exists(), 2);
    // takeVanished hands over the queued UIDs and empties the queue, as the second call shows.
    EXPECT_EQ(client->takeVanished().toSet(), "2");
    EXPECT_TRUE(client->takeVanished().empty());

    // Any command hears of expunges; one of a message no answer named moves
    // the count alone.
    client->store({3}, "\\Seen", true);
    // The EXPUNGEISSUED flag reflects only the latest command's completion.
    EXPECT_FALSE(client->expungeIssued());
    EXPECT_EQ(client->expungeEvents(), before + 3);
    // Sequence 1 was never tied to a UID, so the count falls from 2 to 1 but no UID is queued.
    EXPECT_EQ(client->exists(), 1);
    EXPECT_TRUE(client->takeVanished().empty());

    // VANISHED names UIDs; only a plain one lowers the count.
    client->store({3}, "\\Flagged", true);
    // Both VANISHED lines count as events, but only the one without EARLIER lowers the count, from
    // 1 to 0.
    EXPECT_EQ(client->expungeEvents(), before + 5);
    EXPECT_EQ(client->exists(), 0);
    EXPECT_EQ(client->takeVanished().toSet(), "3,7:8");
}

TEST_F(IMAPCommandsTest, SearchUIDsUsesESEARCHWhenOffered) {
    struct Case {
        std::string capabilities;
        std::string answer;
        std::string sent;
        std::string uids;
    };
    // With ESEARCH the client asks for RETURN (ALL) and reads the ALL set. Keywords match in any
    // case, and a missing ALL means no UIDs. Without ESEARCH the SEARCH lines are merged and
    // compressed: 4 5 6 9 2 gives "2,4:6,9".
    const std::vector<Case> cases = {
        {"IMAP4rev1 ESEARCH", "* ESEARCH (TAG \"Q2\") UID ALL 1:100000,100002\r\nQ2 OK\r\n",
         "Q2 UID SEARCH RETURN (ALL) FLAGGED\r\n", "1:100000,100002"},
        {"IMAP4rev1 ESEARCH", "* ESEARCH (TAG \"Q2\") UID\r\nQ2 OK\r\n",
         "Q2 UID SEARCH RETURN (ALL) FLAGGED\r\n", ""},
        {"IMAP4rev1 ESEARCH", "* esearch (tag \"Q2\") uid count 2 all 9,4\r\nQ2 OK\r\n",
         "Q2 UID SEARCH RETURN (ALL) FLAGGED\r\n", "4,9"},
        {"IMAP4rev1", "* SEARCH 4 5 6 9\r\n* SEARCH 2\r\nQ2 OK\r\n", "Q2 UID SEARCH FLAGGED\r\n",
         "2,4:6,9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A fresh client per case keeps the search on tag Q2 after withCapabilities.
        transport = std::make_shared<test::ScriptedTransport>();
        client = std::make_unique<IMAPClient>(transport);
        withCapabilities(c.capabilities);
        replies({c.answer});
        EXPECT_EQ(client->searchUIDs({IMAPArg::text("FLAGGED")}).toSet(), c.uids);
        EXPECT_EQ(transport->writes().back(), c.sent);
    }
    // A set that is not one fails rather than listing the wrong messages.
    transport = std::make_shared<test::ScriptedTransport>();
    client = std::make_unique<IMAPClient>(transport);
    withCapabilities("ESEARCH");
    // "*" is not a concrete UID, so this ALL set is refused.
    replies({"* ESEARCH (TAG \"Q2\") UID ALL 1:*\r\nQ2 OK\r\n"});
    EXPECT_THROW(client->searchUIDs({IMAPArg::text("ALL")}), MailError);
}

TEST_F(IMAPCommandsTest, FetchDecodesItems) {
    // Message 14's FETCH has no list and adds nothing, and EXISTS is ignored.
    replies({"* 12 FETCH (FLAGS (\\Seen \\Flagged) UID 4711 RFC822.SIZE 2048)\r\n"
             "* 13 FETCH (UID 9 body[] {3}\r\nabc INTERNALDATE \"14-Dec-2026 10:00:00 +0000\")\r\n"
             "* 14 FETCH\r\n"
             "* 3 EXISTS\r\n"
             "Q1 OK\r\n"});
    const auto fetched = client->fetch({3, 4}, "FLAGS");
    // UID is put in front of the requested items, and {3,4} is written as "3:4".
    EXPECT_EQ(transport->writes(), Strings{"Q1 UID FETCH 3:4 (UID FLAGS)\r\n"});
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0].uid, 4711);
    EXPECT_EQ(fetched[0].flags, (Strings{"\\Seen", "\\Flagged"}));
    EXPECT_TRUE(fetched[0].hasFlags);
    EXPECT_FALSE(fetched[1].hasFlags);
    // UID and FLAGS go into their own fields, so only RFC822.SIZE stays in `items`.
    EXPECT_EQ(fetched[0].items.size(), 1u);
    EXPECT_EQ(fetched[0].items.at("RFC822.SIZE").integer(), 2048);
    EXPECT_EQ(fetched[0].body(), std::nullopt);
    EXPECT_EQ(fetched[1].uid, 9);
    // The lower-case "body[]" is still found as the body, so item names match regardless of case.
    EXPECT_EQ(fetched[1].body(), "abc");
    EXPECT_EQ(fetched[1].internalDate, "14-Dec-2026 10:00:00 +0000");

    // No UIDs: nothing is sent.
    EXPECT_TRUE(client->fetch({}, "FLAGS").empty());
    EXPECT_EQ(transport->writes().size(), 1u);
}

TEST(IMAPFetchTest, PairsAndRepeats) {
    using V = IMAPValue;
    // The values are read as name/value pairs. A repeated name in another case overwrites the
    // earlier value under the first spelling. FLAGS NIL gives no flags, and the unpaired "ODD" at
    // the end is dropped.
    const auto fetch = IMAPFetch::from({V::atom("UID"), V::atom("1"), V::atom("X-A"), V::atom("a"),
                                        V::atom("x-a"), V::atom("b"), V::atom("FLAGS"), V::nil(),
                                        V::atom("BODY[HEADER]"), V::string("H"), V::atom("ODD")});
    EXPECT_EQ(fetch.uid, 1);
    EXPECT_TRUE(fetch.flags.empty());
    EXPECT_EQ(fetch.items.at("X-A"), V::atom("b"));
    EXPECT_EQ(fetch.items.count("ODD"), 0u);
    EXPECT_EQ(fetch.body(), "H");
}

TEST_F(IMAPCommandsTest, StoreMoveAndExpungeByCapabilities) {
    struct Case {
        std::string capabilities;
        Strings expected;
    };
    // MOVE is used when offered. Otherwise COPY is followed by STORE \Deleted, then UID EXPUNGE of
    // just these UIDs with UIDPLUS, or a plain EXPUNGE without it.
    const std::vector<Case> cases = {
        {"IMAP4rev1 MOVE UIDPLUS", {"Q2 UID MOVE 1:2 \"Archive\"\r\n"}},
        {"IMAP4rev1 UIDPLUS",
         {"Q2 UID COPY 1:2 \"Archive\"\r\n", "Q3 UID STORE 1:2 +FLAGS.SILENT (\\Deleted)\r\n",
          "Q4 UID EXPUNGE 1:2\r\n"}},
        {"IMAP4rev1",
         {"Q2 UID COPY 1:2 \"Archive\"\r\n", "Q3 UID STORE 1:2 +FLAGS.SILENT (\\Deleted)\r\n",
          "Q4 EXPUNGE\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities);
        transport = std::make_shared<ScriptedTransport>();
        client = std::make_unique<IMAPClient>(transport);
        withCapabilities(c.capabilities);
        replies({"Q2 OK\r\n", "Q3 OK\r\n", "Q4 OK\r\n"});
        // The UIDs are passed out of order and still written as "1:2".
        client->move({2, 1}, "Archive");
        EXPECT_EQ(writesAfter(1), c.expected);
    }

    // A failed COPY skips the expunge.
    transport = std::make_shared<ScriptedTransport>();
    client = std::make_unique<IMAPClient>(transport);
    withCapabilities("IMAP4rev1");
    replies({"Q2 NO [TRYCREATE] no such mailbox\r\n"});
    EXPECT_THROW(client->move({1}, "Nowhere"), MailError);
    // Only CAPABILITY and the refused COPY were written; no STORE or EXPUNGE followed.
    EXPECT_EQ(transport->writes().size(), 2u);

    replies({"Q3 OK\r\n"});
    // false removes the flag (-FLAGS.SILENT) rather than adding it.
    client->store({5}, "\\Seen", false);
    // With an empty UID list, store, move and expunge write nothing, so only the one STORE above
    // reaches the transport.
    client->store({}, "\\Seen", true);
    client->move({}, "Archive");
    client->expunge({});
    EXPECT_EQ(writesAfter(2), Strings{"Q3 UID STORE 5 -FLAGS.SILENT (\\Seen)\r\n"});
}

TEST_F(IMAPCommandsTest, AppendSendsTheMessageAsALiteral) {
    const std::string message(300, 'm');
    // The second APPEND needs two continuations: one for the 9-byte mailbox literal and one for
    // the 1-byte message.
    replies({"+ Ready for literal data\r\n", "Q1 OK [APPENDUID 1 5] done\r\n", "+ \r\n", "+ \r\n",
             "Q2 OK\r\n"});
    client->append("Drafts", "\\Draft \\Seen", message);
    client->append("Entwürfe", "", "x");
    // Each literal's bytes are written together with the rest of the line up to the next literal,
    // so "Entwürfe" goes out with " () {1}". Empty flags are written as "()".
    EXPECT_EQ(transport->writes(),
              (Strings{"Q1 APPEND \"Drafts\" (\\Draft \\Seen) {300}\r\n", message + "\r\n",
                       "Q2 APPEND {9}\r\n", "Entwürfe () {1}\r\n", "x\r\n"}));
}

TEST_F(IMAPCommandsTest, RenameAndDeleteForgetTheSelection) {
    // One OK per command, Q1 to Q6.
    replies({"Q1 OK\r\n", "Q2 OK\r\n", "Q3 OK\r\n", "Q4 OK\r\n", "Q5 OK\r\n", "Q6 OK\r\n"});
    client->select("Old");
    client->rename("Old", "New");
    EXPECT_EQ(client->selected(), std::nullopt);
    client->select("Old");
    // Deleting a different mailbox keeps the selection.
    client->remove("Other");
    EXPECT_EQ(client->selected(), "Old");
    client->remove("Old");
    EXPECT_EQ(client->selected(), std::nullopt);
    // "&" has no special treatment: the name goes out as an ordinary quoted string.
    client->create("Tom & Jerry");
    EXPECT_EQ(transport->writes(),
              (Strings{"Q1 SELECT \"Old\"\r\n", "Q2 RENAME \"Old\" \"New\"\r\n",
                       "Q3 SELECT \"Old\"\r\n", "Q4 DELETE \"Other\"\r\n", "Q5 DELETE \"Old\"\r\n",
                       "Q6 CREATE \"Tom & Jerry\"\r\n"}));
}

TEST_F(IMAPCommandsTest, StatusCounts) {
    struct Case {
        std::string untagged;
        IMAPClient::MailboxStatus expected;
    };
    // Each expected pair gives UNSEEN first, then MESSAGES. A missing, non-integer or NIL count
    // reads as 0, and so does a reply with no STATUS line.
    const std::vector<Case> cases = {
        {"* STATUS \"INBOX\" (MESSAGES 12 UNSEEN 3)\r\n", {3, 12}},
        {"* STATUS INBOX (MESSAGES 12)\r\n", {0, 12}},
        {"", {0, 0}},
        {"* STATUS INBOX (MESSAGES x UNSEEN 2)\r\n", {2, 0}},
        {"* STATUS INBOX NIL\r\n", {0, 0}},
    };
    // Each case issues exactly one command, so this counter tracks the client's tag.
    std::uint64_t tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.untagged);
        replies({c.untagged + "Q" + std::to_string(++tag) + " OK\r\n"});
        EXPECT_EQ(client->status("INBOX"), c.expected);
    }
    // STATUS asks for UNSEEN and MESSAGES, in that order.
    EXPECT_EQ(transport->writes().front(), "Q1 STATUS \"INBOX\" (UNSEEN MESSAGES)\r\n");
}

} // namespace
} // namespace qp
