// The one connection against scripted servers: when it is kept, dropped,
// reopened and when an operation runs again.
#include "imapprovider/ConnectionLease.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "provider/UncertainOutcome.hpp"
#include "support/ScriptedTransport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

namespace qp {
namespace {

using test::ScriptedTransport;
using ::testing::ElementsAre;

// A scripted IMAP server: each connection greets, answers CAPABILITY and LOGIN,
// and asks `answer` for everything else: the untagged lines plus the status
// ("OK", "NO no such mailbox"), or nothing to go silent (the next read then
// fails as a closed connection).
class ScriptedServer {
public:
    using Answer =
        std::function<std::optional<std::string>(int connection, const std::string& line)>;

    // Asked for every command other than CAPABILITY and LOGIN. When unset, each such command gets
    // a plain OK.
    Answer answer;
    std::string greeting = "* OK ready\r\n";
    // One entry per connection opened, in order. Tests count reconnects by its size and check
    // closed() on old ones.
    std::vector<std::shared_ptr<ScriptedTransport>> transports;
    std::vector<std::string> lines; // every command line, without tags

    // Each call of the returned factory makes a new scripted connection that greets at once. Host,
    // port and the flag are ignored.
    MailTransportFactory factory() {
        return [this](const std::string&, int, bool) -> std::shared_ptr<MailTransport> {
            auto transport = std::make_shared<ScriptedTransport>();
            // Taken before push_back below, so the first connection is number 1, matching the
            // connection argument of answer.
            const int connection = static_cast<int>(transports.size()) + 1;
            transport->push(greeting);
            // Shared across this connection's writes. It holds the tagged command while the
            // client's literal bytes are still to come.
            auto pending = std::make_shared<std::string>();
            transport->onWrite = [this, connection, pending](ScriptedTransport& t,
                                                             std::string_view bytes) {
                std::string write(bytes);
                // The next write after a literal announcement completes the command whatever it
                // holds. The literal's bytes are not added to lines.
                if (!pending->empty()) { // a literal's bytes: the command is complete
                    respond(t, connection, *pending, std::exchange(*pending, {}));
                    return;
                }
                const auto space = write.find(' ');
                // Only writes that start with a tag beginning with Q count as commands. Anything
                // else is ignored without a reply.
                if (write.empty() || write[0] != 'Q' || space == std::string::npos) {
                    return;
                }
                const std::string tag = write.substr(0, space);
                std::string line = write.substr(space + 1);
                // For example, "Q3 SELECT \"INBOX\"\r\n" is recorded as SELECT "INBOX", with no
                // tag and no line end.
                line.erase(line.find_last_not_of("\r\n") + 1);
                lines.push_back(line);
                // A command ending in a literal size such as {5} waits for the literal. The server
                // sends a continuation and answers only after the next write.
                if (line.ends_with("}")) {
                    *pending = tag + " " + line;
                    t.push("+ go\r\n");
                    return;
                }
                respond(t, connection, tag + " " + line, tag + " " + line);
            };
            transports.push_back(transport);
            return transport;
        };
    }

private:
    void respond(ScriptedTransport& t, int connection, const std::string& tagged,
                 const std::string&) {
        const std::string tag = tagged.substr(0, tagged.find(' '));
        const std::string line = tagged.substr(tagged.find(' ') + 1);
        // Sign-in traffic is answered here without consulting answer, so every script sees only
        // the operation's own commands.
        if (line == "CAPABILITY") {
            t.push("* CAPABILITY IMAP4rev1\r\n" + tag + " OK\r\n");
            return;
        }
        if (line.rfind("LOGIN ", 0) == 0) {
            t.push(tag + " OK\r\n");
            return;
        }
        // With no answer set, this acts as a server that says OK to everything.
        const auto reply = answer ? answer(connection, line) : std::optional<std::string>("OK");
        // Going silent leaves nothing to read, so the client's next read fails as a closed
        // connection.
        if (!reply) {
            return;
        }
        // The last CRLF splits the reply. status(3) sends the STATUS line untagged, then "<tag>
        // OK". A reply without CRLF, such as "NO no such mailbox", is all status.
        const auto status = reply->rfind("\r\n");
        const std::string untagged =
            status == std::string::npos ? "" : reply->substr(0, status + 2);
        const std::string rest = status == std::string::npos ? *reply : reply->substr(status + 2);
        t.push(untagged + tag + " " + rest + "\r\n");
    }
};

class ConnectionScriptTest : public ::testing::Test {
protected:
    // Every connection this provider opens goes through server.factory(), so the script sees each
    // command it sends.
    std::unique_ptr<IMAPProvider> provider() {
        ServerSettings settings;
        settings.username = "alice";
        settings.imapHost = "imap.example.test";
        settings.imapPort = 993;
        return std::make_unique<IMAPProvider>(Account(UUID::random(), ProviderKind::imap,
                                                      "alice@example.test", std::nullopt, settings),
                                              std::string("secret"), nullptr, server.factory());
    }
    static std::string status(int unseen) {
        // Example: status(3) is a STATUS line with UNSEEN 3 followed by OK, and the tests expect
        // inboxUnreadCount to return that 3.
        return "* STATUS \"INBOX\" (UNSEEN " + std::to_string(unseen) + " MESSAGES 9)\r\nOK";
    }
    // Turns an outcome into text the tests compare: the error message, the message prefixed with
    // "perhaps done: " for an uncertain outcome, or "no error". Other exceptions pass through.
    static std::string failure(const std::function<void()>& action) {
        try {
            action();
        } catch (const MailError& error) {
            return error.what();
        } catch (const UncertainOutcome& error) {
            // The server may have made the change.
            return std::string("perhaps done: ") + error.what();
        }
        return "no error";
    }

    ScriptedServer server;
};

TEST_F(ConnectionScriptTest, AConnectionTheServerDroppedIsReopenedOnceWithoutAnError) {
    int statuses = 0;
    server.answer = [&](int connection, const std::string&) -> std::optional<std::string> {
        // The first connection answers once, then the server has let it go.
        if (connection == 1 && statuses++ > 0) {
            return std::nullopt;
        }
        return status(3);
    };
    auto p = provider();
    EXPECT_EQ(p->inboxUnreadCount(), 3);
    EXPECT_EQ(p->inboxUnreadCount(), 3);
    // The second call found connection 1 silent, closed it, and ran again once on connection 2
    // without raising an error.
    ASSERT_EQ(server.transports.size(), 2u);
    EXPECT_TRUE(server.transports[0]->closed());
    // Kept for the operation after that.
    EXPECT_EQ(p->inboxUnreadCount(), 3);
    // No third connection, because the reopened one was kept.
    EXPECT_EQ(server.transports.size(), 2u);
}

TEST_F(ConnectionScriptTest, ARerunThatFailsTheSameWayReachesTheCaller) {
    server.answer = [](int, const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    auto p = provider();
    EXPECT_EQ(failure([&] { p->inboxUnreadCount(); }),
              "Mail protocol error: The server closed the connection.");
    // Each call fails on one connection, then reruns once on a fresh one that fails the same way.
    // That makes two connections per call, so four after the second call.
    EXPECT_EQ(server.transports.size(), 2u);
    failure([&] { p->inboxUnreadCount(); });
    EXPECT_EQ(server.transports.size(), 4u);
}

TEST_F(ConnectionScriptTest, AFailedConnectionIsNeverRetriedWithinAnOperation) {
    server.greeting = "* BYE busy\r\n";
    auto p = provider();
    // A BYE greeting closes connection 1, and the operation fails at once without a second
    // attempt.
    EXPECT_EQ(failure([&] { p->inboxUnreadCount(); }),
              "Mail protocol error: The IMAP server refused the connection.");
    EXPECT_EQ(server.transports.size(), 1u);
    EXPECT_TRUE(server.transports[0]->closed());
    server.greeting = "* OK ready\r\n";
    server.answer = [](int, const std::string&) -> std::optional<std::string> {
        return status(1);
    };
    // The next operation connects again: a failed connection ends only the operation it happened
    // in.
    EXPECT_EQ(p->inboxUnreadCount(), 1);
    EXPECT_EQ(server.transports.size(), 2u);
}

TEST_F(ConnectionScriptTest, ARefusalKeepsTheConnectionAndABrokenStreamDropsIt) {
    int call = 0;
    server.answer = [&](int, const std::string&) -> std::optional<std::string> {
        switch (call++) {
        case 0:
            // A tagged NO: the command failed, but the connection stays in step and is kept.
            return "NO [NONEXISTENT] no such mailbox";
        case 1:
            return status(2);
        case 2: // a literal larger than any response may be
            return "* STATUS \"INBOX\" {999999999}\r\nOK";
        default:
            return status(4);
        }
    };
    auto p = provider();
    EXPECT_EQ(failure([&] { p->inboxUnreadCount(); }),
              "Mail protocol error: [NONEXISTENT] no such mailbox");
    EXPECT_EQ(p->inboxUnreadCount(), 2);
    // Both operations ran on connection 1, so the refusal did not drop it.
    EXPECT_EQ(server.transports.size(), 1u);
    // Not a lost connection: no rerun, but the stream is out of step and is
    // dropped; the next operation connects anew.
    EXPECT_EQ(failure([&] { p->inboxUnreadCount(); }),
              "Mail protocol error: Server response too large.");
    EXPECT_EQ(server.transports.size(), 1u);
    EXPECT_TRUE(server.transports[0]->closed());
    // The default status(4) answer comes on connection 2, opened only by this new operation.
    EXPECT_EQ(p->inboxUnreadCount(), 4);
    EXPECT_EQ(server.transports.size(), 2u);
}

TEST_F(ConnectionScriptTest, ACreateThatWasWrittenIsNotSentAgain) {
    server.answer = [](int, const std::string& line) -> std::optional<std::string> {
        if (line.rfind("LIST", 0) == 0) {
            return "* LIST () \"/\" \"INBOX\"\r\nOK";
        }
        // Silence after CREATE: it was written, so the server may have made the mailbox, and the
        // command is not repeated.
        return std::nullopt; // the link dies once CREATE is sent
    };
    auto p = provider();
    EXPECT_EQ(failure([&] { p->createLabel("Work"); }),
              "Mail protocol error: The server closed the connection.");
    // A single connection and a single CREATE line show that neither a reconnect nor a resend
    // happened.
    EXPECT_EQ(server.transports.size(), 1u);
    EXPECT_EQ(std::count(server.lines.begin(), server.lines.end(), "CREATE \"Work\""), 1);
}

TEST_F(ConnectionScriptTest, IdsThatDoNotParseSendNothing) {
    auto p = provider();
    // Unlike working ids such as 1:INBOX, these have a non-numeric uid (abc), an empty one, or no
    // mailbox part (42).
    p->setRead(true, {"abc:INBOX", ":INBOX", "42"});
    p->expunge("draft");
    // Only sign-in traffic appears, including a second CAPABILITY because LOGIN's OK carries none.
    // Neither setRead nor expunge sent a command.
    EXPECT_THAT(server.lines,
                ElementsAre("CAPABILITY", "LOGIN \"alice\" \"secret\"", "CAPABILITY"));
    EXPECT_EQ(failure([&] {
                  p->setLabel(MailLabel{"a", "a"}, true, {"1:INBOX"});
              }),
              "Labels can't be added to messages in this account; use Move To.");
    // For this account kind, threadID gives nothing and labels are not tags, in line with
    // setLabel's refusal above.
    EXPECT_EQ(p->threadID("1:INBOX"), std::nullopt);
    EXPECT_FALSE(p->labelsAreTags());
}

// What another client does while a command runs comes as unsolicited FETCH
// responses (flags only, with or without a UID) in the middle of our own.
std::string headerFetch(int number, std::int64_t uid, const std::string& subject) {
    // The header ends with a blank line. Its byte length becomes the literal size, so the client
    // reads exactly these bytes.
    const std::string header = "Subject: " + subject + "\r\nFrom: a@example.test\r\n\r\n";
    // Example: headerFetch(3, 3, "Three") is message number 3 with UID 3, empty flags and that
    // header as its literal.
    return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(uid) +
           " FLAGS () INTERNALDATE \"14-Dec-2026 10:00:00 +0000\" RFC822.SIZE 99 "
           "BODY[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)] {" +
           std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
}

TEST_F(ConnectionScriptTest, UnsolicitedFetchesNeverBecomeSummaries) {
    server.answer = [](int, const std::string& line) -> std::optional<std::string> {
        if (line.rfind("SELECT", 0) == 0) {
            return "* OK [UIDVALIDITY 7] ok\r\nOK";
        }
        if (line == "UID SEARCH ALL") {
            return "* SEARCH 1 2 3\r\nOK";
        }
        if (line.rfind("LIST", 0) == 0) {
            return "* LIST () \"/\" \"INBOX\"\r\nOK";
        }
        if (line.rfind("UID FETCH 3 (UID FLAGS INTERNALDATE", 0) == 0) {
            return headerFetch(3, 3, "Three") + "OK";
        }
        if (line.rfind("UID FETCH 1:2 (UID FLAGS INTERNALDATE", 0) == 0) {
            // Flag changes of a message already listed, and of one of the
            // page's own after its full answer.
            return "* 3 FETCH (UID 3 FLAGS (\\Seen))\r\n" + headerFetch(1, 1, "One") +
                   headerFetch(2, 2, "Two") + "* 2 FETCH (UID 2 FLAGS (\\Seen))\r\nOK";
        }
        if (line == "UID FETCH 3 (UID FLAGS)") {
            return "* 3 FETCH (UID 3 FLAGS (\\Seen))\r\nOK";
        }
        return "OK";
    };
    auto p = provider();
    const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);
    // The search returns UIDs 1 2 3, and offset 0 with count 1 fetches only UID 3.
    ASSERT_EQ(p->listMessages(inbox, std::nullopt, 0, 1, false).messages.at(0).subject, "Three");
    // Offset 1 with count 2 fetches UIDs 1:2. Flag-only FETCHes for UIDs 3 and 2 in the same
    // answer must not add or replace summaries, so only Two and One come back, newest first.
    const auto older = p->listMessages(inbox, std::nullopt, 1, 2, false);
    ASSERT_EQ(older.messages.size(), 2u);
    EXPECT_EQ(older.messages[0].subject, "Two");
    EXPECT_EQ(older.messages[1].subject, "One");
    // By now Three has been reported \Seen twice: unsolicited during the second page, and by the
    // flags-only fetch. It reads as read, while its subject and sender stay those of the first
    // fetch.
    const auto newest = p->listMessages(inbox, std::nullopt, 0, 1, false).messages.at(0);
    EXPECT_EQ(newest.subject, "Three");
    EXPECT_TRUE(newest.isRead);
    ASSERT_TRUE(newest.from);
    EXPECT_EQ(newest.from->address, "a@example.test");
}

// A FETCH answer with a UID but no FLAGS says the message is there, not that
// it lost its flags.
TEST_F(ConnectionScriptTest, OnlyAnAnswerWithFlagsChangesFlags) {
    std::string flagAnswer;
    server.answer = [&](int, const std::string& line) -> std::optional<std::string> {
        if (line.rfind("SELECT", 0) == 0) {
            return "* OK [UIDVALIDITY 7] ok\r\nOK";
        }
        if (line == "UID SEARCH ALL") {
            return "* SEARCH 2 3\r\nOK";
        }
        if (line.rfind("UID FETCH 2:3 (UID FLAGS INTERNALDATE", 0) == 0) {
            // Both messages start \Seen and \Flagged, since the loop below rewrites every FLAGS ()
            // in the two responses.
            std::string answer = headerFetch(1, 2, "Two") + headerFetch(2, 3, "Three");
            for (std::size_t at = answer.find("FLAGS ()"); at != std::string::npos;
                 at = answer.find("FLAGS ()", at)) {
                // 8 is the length of "FLAGS ()". The search resumes at `at`, which finds the next
                // one because the replacement text does not contain it.
                answer.replace(at, 8, "FLAGS (\\Seen \\Flagged)");
            }
            return answer + "OK";
        }
        if (line == "UID FETCH 2:3 (UID FLAGS)") {
            return flagAnswer + "OK";
        }
        return "OK";
    };
    auto p = provider();
    const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);
    ASSERT_EQ(p->listMessages(inbox, std::nullopt, 0, 2, false).messages.size(), 2u);
    struct Case {
        std::string answer;
        bool read;
        bool starred;
    };
    // Flags carry over from case to case. In the first case, UID-only lines keep \Seen \Flagged.
    // In the second, a SIZE-only line changes nothing, then FLAGS (\Flagged) clears \Seen. In the
    // third, the expected values follow the first FLAGS line for UID 3, FLAGS (), not the \Seen
    // line after it.
    const std::vector<Case> cases = {
        {"* 2 FETCH (UID 3)\r\n* 1 FETCH (UID 2)\r\n", true, true},
        {"* 2 FETCH (UID 3 RFC822.SIZE 4)\r\n* 2 FETCH (UID 3 FLAGS (\\Flagged))\r\n"
         "* 1 FETCH (UID 2 FLAGS (\\Flagged))\r\n",
         false, true},
        {"* 2 FETCH (UID 3 FLAGS ())\r\n* 2 FETCH (UID 3 FLAGS (\\Seen))\r\n"
         "* 1 FETCH (UID 2 FLAGS ())\r\n",
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        flagAnswer = c.answer;
        const auto page = p->listMessages(inbox, std::nullopt, 0, 2, false);
        ASSERT_EQ(page.messages.size(), 2u);
        EXPECT_EQ(page.messages[0].subject, "Three");
        EXPECT_EQ(page.messages[0].isRead, c.read);
        EXPECT_EQ(page.messages[0].isStarred, c.starred);
    }
}

TEST_F(ConnectionScriptTest, ARawMessageIsTakenFromItsOwnFetchResponse) {
    server.answer = [](int, const std::string& line) -> std::optional<std::string> {
        if (line == "UID FETCH 42 (UID BODY.PEEK[])") {
            return "* 1 FETCH (FLAGS (\\Seen))\r\n* 5 FETCH (UID 9 FLAGS ())\r\n"
                   "* 2 FETCH (UID 42 BODY[] {5}\r\nhello)\r\nOK";
        }
        return "OK";
    };
    auto p = provider();
    EXPECT_EQ(p->rawMessage("42:INBOX"), "hello");
}

// One mailbox of a server without UIDPLUS or MOVE, as far as removing
// messages goes: its messages, their \Deleted marks, and a connection that
// dies at one chosen command (after carrying it out, or before).
struct ExpungeServer {
    std::set<std::int64_t> messages = {1, 2, 3, 4, 5};
    std::set<std::int64_t> deleted = {4}; // another client's mark
    std::set<std::int64_t> trash;
    std::string dropAt; // the command whose answer never comes
    // When true, the chosen command takes effect and then its answer is lost. When false, it is
    // lost without effect.
    bool applyBeforeDrop = false;
    // Limits the failure to one: only the first command starting with dropAt goes silent, and
    // later ones, including a rerun, are answered.
    int drops = 0;

    // Expands a UID set, so "2,4:6" gives 2, 4, 5, 6. Ranges are walked low to high, so a reversed
    // range like 6:4 adds nothing.
    static std::vector<std::int64_t> uidSet(const std::string& text) {
        std::vector<std::int64_t> uids;
        std::stringstream pieces(text);
        for (std::string piece; std::getline(pieces, piece, ',');) {
            const auto colon = piece.find(':');
            const std::int64_t first = std::stoll(piece.substr(0, colon));
            const std::int64_t last =
                colon == std::string::npos ? first : std::stoll(piece.substr(colon + 1));
            for (std::int64_t uid = first; uid <= last; ++uid) {
                uids.push_back(uid);
            }
        }
        return uids;
    }

    std::optional<std::string> answer(const std::string& line) {
        const bool drop = drops == 0 && !dropAt.empty() && line.rfind(dropAt, 0) == 0;
        if (drop) {
            ++drops;
            if (!applyBeforeDrop) {
                return std::nullopt;
            }
        }
        std::string untagged;
        if (line.rfind("LIST", 0) == 0) {
            untagged = "* LIST () \"/\" \"INBOX\"\r\n* LIST (\\Trash) \"/\" \"Trash\"\r\n";
        } else if (line.rfind("SELECT", 0) == 0) {
            untagged = "* OK [UIDVALIDITY 7] ok\r\n";
        } else if (line == "UID SEARCH DELETED") {
            untagged = "* SEARCH";
            for (const auto uid : deleted) {
                untagged += " " + std::to_string(uid);
            }
            untagged += "\r\n";
        } else if (line.rfind("UID STORE ", 0) == 0) {
            // Offset 10 skips "UID STORE ", and the set runs to the next space, so "UID STORE 4
            // -FLAGS ..." yields "4".
            const auto set = line.substr(10, line.find(' ', 10) - 10);
            const bool add = line.find(" +FLAGS") != std::string::npos;
            for (const auto uid : uidSet(set)) {
                // Marks change only on messages still present, so a STORE naming an expunged UID
                // has no effect.
                if (messages.count(uid) == 0) {
                    continue;
                }
                if (add) {
                    deleted.insert(uid);
                } else {
                    deleted.erase(uid);
                }
            }
        } else if (line.rfind("UID COPY ", 0) == 0) {
            // Offset 9 skips "UID COPY ". Every copied UID lands in trash, whatever the
            // destination name.
            for (const auto uid : uidSet(line.substr(9, line.find(' ', 9) - 9))) {
                trash.insert(uid);
            }
        } else if (line == "EXPUNGE") {
            // Removes every \Deleted message, including another client's marks. That is why UID 4
            // survives only if its mark was taken off before EXPUNGE and put back afterwards.
            for (const auto uid : deleted) {
                messages.erase(uid);
            }
            deleted.clear();
        }
        // An applied command still sends no answer, just as the unapplied case does.
        if (drop) {
            return std::nullopt;
        }
        return untagged + "OK";
    }
};

// A kept connection that the server has let go is found out before a move
// writes anything into it: the move then runs once, whole, on a new
// connection. A COPY that was written is never sent again.
TEST_F(ConnectionScriptTest, AMoveIntoAConnectionTheServerDroppedIsFiledOnce) {
    struct Case {
        std::string dropAt;
        std::string failure;
        std::size_t connections;
    };
    // NOOP: the kept connection is probed before the move, found dead, and the move runs whole on
    // connection 2. UID COPY: the link dies after COPY was written, so it is not resent and the
    // outcome is uncertain, all on connection 1.
    const std::vector<Case> cases = {
        {"NOOP", "no error", 2},
        {"UID COPY", "perhaps done: Mail protocol error: The server closed the connection.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropAt);
        server = ScriptedServer{};
        bool dropped = false;
        server.answer = [&](int connection, const std::string& line) -> std::optional<std::string> {
            // Once connection 1 goes silent it stays silent for every later command, as a dropped
            // link would.
            if (connection == 1 && (dropped || line.rfind(c.dropAt, 0) == 0)) {
                dropped = true;
                return std::nullopt;
            }
            if (line.rfind("SELECT", 0) == 0) {
                return "* OK [UIDVALIDITY 7] ok\r\nOK";
            }
            if (line.rfind("UID SEARCH", 0) == 0) {
                return "* SEARCH\r\nOK";
            }
            return "OK";
        };
        auto p = provider();
        // Opens connection 1, which is then kept for the move.
        p->setStarred(true, {"1:INBOX"});
        EXPECT_EQ(failure([&] {
                      p->moveToLabel({"2:INBOX"}, MailLabel{"Work", "Work"});
                  }),
                  c.failure);
        EXPECT_EQ(std::count(server.lines.begin(), server.lines.end(), "UID COPY 2 \"Work\""), 1);
        EXPECT_EQ(server.transports.size(), c.connections);
    }
}

TEST_F(ConnectionScriptTest, OtherClientsDeletionMarksOutliveALostConnection) {
    struct Case {
        std::string dropAt;
        bool applied;
    };
    // Each entry is a point where the link dies while removing UID 2 and keeping the other
    // client's mark on 4: the search, unmarking 4, marking 2, EXPUNGE and re-marking 4. applied
    // says whether that step took effect first.
    const Case cases[] = {
        {"UID SEARCH DELETED", false},
        {"UID STORE 4 -FLAGS", false},
        {"UID STORE 4 -FLAGS", true},
        {"UID STORE 2 +FLAGS", true},
        {"EXPUNGE", false},
        {"EXPUNGE", true},
        {"UID STORE 4 +FLAGS", false},
        {"UID STORE 4 +FLAGS", true},
    };
    // false expunges UID 2 in place. true sends it to the trash, which on this server copies it
    // before removing it.
    for (const bool copying : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((copying ? "trash, " : "expunge, ") + c.dropAt +
                         (c.applied ? " (done)" : ""));
            ExpungeServer mailbox;
            mailbox.dropAt = c.dropAt;
            mailbox.applyBeforeDrop = c.applied;
            server = ScriptedServer();
            // ScriptedServer is replaced each case so connection numbers and lines start afresh,
            // while mailbox lives for this case only.
            server.answer = [&](int, const std::string& line) {
                return mailbox.answer(line);
            };
            auto p = provider();
            if (copying) {
                // The COPY went through: the operation is not run again and
                // fails as perhaps done, but the marks go back on a new
                // connection.
                EXPECT_EQ(failure([&] { p->trash({"2:INBOX"}); }),
                          "perhaps done: Mail protocol error: The server closed the connection.");
                EXPECT_EQ(mailbox.trash, (std::set<std::int64_t>{2}));
            } else {
                // Run again on a new connection, which finishes the job.
                EXPECT_EQ(failure([&] { p->expunge("2:INBOX"); }), "no error");
                EXPECT_EQ(mailbox.messages.count(2), 0u);
            }
            // One drop and two connections, and UID 4 is still present and still marked: the
            // second connection restored the other client's mark.
            EXPECT_EQ(mailbox.drops, 1);
            EXPECT_EQ(mailbox.messages.count(4), 1u);
            EXPECT_EQ(mailbox.deleted.count(4), 1u);
            EXPECT_EQ(server.transports.size(), 2u);
            // Nothing is left to put back later.
            const auto before = server.lines.size();
            // A command mentioning Deleted in this later operation would mean a restore was still
            // pending.
            failure([&] { p->inboxUnreadCount(); });
            EXPECT_EQ(std::count_if(server.lines.begin() + static_cast<std::ptrdiff_t>(before),
                                    server.lines.end(),
                                    [](const std::string& l) {
                                        return l.find("Deleted") != std::string::npos;
                                    }),
                      0);
        }
    }
}

TEST(ConnectionLeaseTest, WaitersAreServedInTheOrderTheyCame) {
    ConnectionLease lease;
    std::mutex lock;
    std::vector<int> served;
    // The main thread holds the lease, so every waiter has to queue.
    lease.acquire();
    std::vector<std::thread> waiters;
    for (int i = 1; i <= 4; ++i) {
        waiters.emplace_back([&, i] {
            const ConnectionLease::Hold hold(lease);
            const std::lock_guard guard(lock);
            served.push_back(i);
        });
        // Waits until waiter i has taken its ticket before starting the next. With the main
        // thread's ticket, i+1 are out, which fixes the arrival order 1, 2, 3, 4.
        while (lease.ticketsIssued() < static_cast<std::uint64_t>(i + 1)) {
            std::this_thread::yield();
        }
    }
    // Releasing lets the queue drain, and served must match the ticket order.
    lease.release();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_THAT(served, ElementsAre(1, 2, 3, 4));
}

} // namespace
} // namespace qp
