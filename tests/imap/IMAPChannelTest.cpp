/*
 * Tests the IMAP client's command channel against a scripted transport. It covers tag numbering,
 * how a tagged completion decides success or failure, the literal handshake, response and command
 * size limits, and when the channel is declared dead and closed. The client reads whatever bytes
 * have been pushed onto the transport, and `replies` makes the transport answer each write in
 * turn, so commands that wait for a "+" continuation can be scripted step by step. `failure` turns
 * a thrown MailError into a value, so each test can check its kind and detail and then ask
 * isUsable whether the stream stayed in step.
 */
#include "imap/IMAPClient.hpp"
#include "imap/IMAPLimits.hpp"
#include "model/MailError.hpp"
#include "support/ScriptedTransport.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::ScriptedTransport;

class IMAPChannelTest : public ::testing::Test {
protected:
    // Shared with the client so the test can push server bytes and inspect the client's writes
    // after the client holds the transport.
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // Declared after `transport` because members are initialised in declaration order, and the
    // client needs the transport to already exist.
    IMAPClient client{transport};

    // The MailError of a call, or nothing.
    template <class Call> std::optional<MailError> failure(Call call) {
        // Only MailError is caught; any other exception escapes and fails the test.
        try {
            call();
        } catch (const MailError& error) {
            return error;
        }
        return std::nullopt;
    }
    // After each write, answers with the next scripted reply.
    void replies(std::vector<std::string> answers) {
        // The queue lives in a shared_ptr captured by the lambda, so it outlives this call. Each
        // write pops exactly one answer, and writes made after the queue runs out get no answer.
        auto queue = std::make_shared<std::vector<std::string>>(std::move(answers));
        transport->onWrite = [queue](ScriptedTransport& t, std::string_view) {
            if (!queue->empty()) {
                t.push(queue->front());
                queue->erase(queue->begin());
            }
        };
    }
    // The literal "hello" makes the client send the command line ending in {5} and then wait for a
    // "+" continuation before writing the five bytes.
    std::vector<IMAPArg> appendHello() {
        return {IMAPArg::text("APPEND "), IMAPArg::quoted("Sent"), IMAPArg::text(" (\\Seen) "),
                IMAPArg::literal("hello")};
    }
};

TEST_F(IMAPChannelTest, TagsCountUpAndCompletionsDecide) {
    // The untagged line and the Q1 completion arrive in one push. command returns only the
    // untagged responses, and the OK completion ends the call.
    transport->push("* CAPABILITY IMAP4rev1 IDLE\r\nQ1 OK done\r\n");
    const auto untagged = client.command({IMAPArg::text("CAPABILITY")});
    ASSERT_EQ(untagged.size(), 1u);
    EXPECT_EQ(untagged[0].status(), "CAPABILITY");
    EXPECT_EQ(transport->writes(), std::vector<std::string>{"Q1 CAPABILITY\r\n"});

    // Only the tagged NO decides the failure. The detail keeps the bracketed response code
    // together with the text.
    transport->push("Q2 NO [TRYCREATE] No such mailbox\r\n");
    const auto refused = failure([&] { client.command({IMAPArg::text("SELECT x")}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), MailError::Kind::protocolError);
    EXPECT_EQ(refused->detail(), "[TRYCREATE] No such mailbox");
    EXPECT_TRUE(client.isUsable()); // a refusal keeps the stream in step

    // A stale completion of another tag is skipped; a bare tag is a failure.
    transport->push("Q2 OK late\r\nQ3\r\n");
    const auto bare = failure([&] { client.command({IMAPArg::text("NOOP")}); });
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->detail(), "");
    EXPECT_EQ(transport->writes().back(), "Q3 NOOP\r\n");
    // The counter counts every command issued, whether it failed or not: CAPABILITY, SELECT and
    // NOOP give 3.
    EXPECT_EQ(client.tagCounter(), 3u);
}

// A refusal quotes the server's text as written, parentheses and all: a
// quota answer with its reason and the server's timing reads whole.
TEST_F(IMAPChannelTest, ARefusalQuotesTheServersTextWhole) {
    const std::string text =
        "[OVERQUOTA] Quota exceeded (mailbox for user is full) (0.001 + 0.000 secs).";
    // Answers in order: a continuation for the APPEND literal, then its NO, then the NOOP's BAD.
    // The BAD line has two spaces after the status and a trailing space; only that outer spacing
    // is trimmed, while the list, the quotes and NIL stay as raw text.
    replies({"+ OK\r\n", "Q1 NO " + text + "\r\n", "Q2 BAD  (no list) \"quoted\" NIL \r\n"});
    const auto refused = failure([&] { client.command(appendHello()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->detail(), text);
    const auto bad = failure([&] { client.command({IMAPArg::text("NOOP")}); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->detail(), "(no list) \"quoted\" NIL");
}

TEST_F(IMAPChannelTest, ErrorTextIsCutToThreeHundredCharacters) {
    // "e" + COMBINING ACUTE ACCENT: one user-perceived character of 3 bytes.
    std::string long_text;
    for (int i = 0; i < 1000; ++i) {
        long_text += "e\xCC\x81";
    }
    transport->push("Q1 NO " + long_text + "\r\n");
    const auto error = failure([&] { client.command({IMAPArg::text("NOOP")}); });
    ASSERT_TRUE(error);
    // 1000 clusters of 3 bytes make 3000 bytes. Keeping 300 clusters gives 900 bytes, whereas a
    // cut at 300 bytes or 300 code points would end at 300 or 450 bytes. This shows the cut counts
    // user-perceived characters.
    EXPECT_EQ(error->detail(), long_text.substr(0, 900));
}

TEST_F(IMAPChannelTest, LiteralWaitsForTheContinuation) {
    // "hello" is 5 bytes, hence {5} on the command line. The second write is the literal followed
    // by the CRLF that ends the command.
    replies({"+ go ahead\r\n", "* 4 EXISTS\r\nQ1 OK appended\r\n"});
    const auto untagged = client.command(appendHello());
    EXPECT_EQ(transport->writes(),
              (std::vector<std::string>{"Q1 APPEND \"Sent\" (\\Seen) {5}\r\n", "hello\r\n"}));
    EXPECT_EQ(untagged.size(), 1u);
}

TEST_F(IMAPChannelTest, UntaggedDataBeforeTheContinuationIsKept) {
    // EXISTS and RECENT come in the same push as the continuation. Both are still returned in the
    // command's untagged result.
    replies({"* 3 EXISTS\r\n* 1 RECENT\r\n+ \r\n", "Q1 OK appended\r\n"});
    const auto untagged = client.command(appendHello());
    ASSERT_EQ(untagged.size(), 2u);
    // Value 0 is the count and value 1 is the keyword.
    EXPECT_EQ(untagged[0].upperText(1), "EXISTS");
    EXPECT_EQ(transport->writes().back(), "hello\r\n");
}

TEST_F(IMAPChannelTest, RefusedLiteralLeavesTheChannelInStep) {
    // The refusal follows untagged data: the command fails on its own
    // completion, the literal is never sent, and the next command is clean.
    replies({"* 3 EXISTS\r\nQ1 NO [TOOBIG] Too big\r\n", "Q2 OK\r\n"});
    const auto error = failure([&] { client.command(appendHello()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "[TOOBIG] Too big");
    // Only the command line was written; the "hello" bytes never went out.
    EXPECT_EQ(transport->writes().size(), 1u);
    EXPECT_TRUE(client.isUsable());
    client.command({IMAPArg::text("NOOP")});
    // The next command takes tag Q2 and is answered by its own OK.
    EXPECT_EQ(transport->writes().back(), "Q2 NOOP\r\n");
}

TEST_F(IMAPChannelTest, SuccessBeforeTheLiteralIsNotSuccess) {
    // A tagged OK while the literal is still unsent counts as a protocol error, and the client
    // stops using the channel.
    replies({"Q1 OK whatever\r\n"});
    const auto error = failure([&] { client.command(appendHello()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MailError::Kind::protocolError);
    EXPECT_FALSE(client.isUsable());
}

TEST_F(IMAPChannelTest, ContinuationSentOnceThenEmptyLines) {
    // push returns the transport, so chunks can be chained. The first "+" is answered with the
    // given text, the second "+" with an empty line, and the NO ends the command.
    transport->push("+ \r\n").push("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n").push("Q1 NO failed\r\n");
    EXPECT_TRUE(failure([&] {
        // The second argument is sent verbatim on the first continuation, which is why it already
        // carries its CRLF.
        client.command({IMAPArg::text("AUTHENTICATE XOAUTH2")}, std::string("c2VjcmV0\r\n"));
    }));
    EXPECT_EQ(transport->writes(),
              (std::vector<std::string>{"Q1 AUTHENTICATE XOAUTH2\r\n", "c2VjcmV0\r\n", "\r\n"}));
}

// Each case builds its own transport and client, so a dead channel in one case cannot leak into
// the next.
TEST_F(IMAPChannelTest, ByeOrLostFramingMarksTheChannelDead) {
    struct Case {
        const char* what;
        std::function<void(ScriptedTransport&)> script;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"bye before the completion",
         [](ScriptedTransport& t) { t.push("* BYE shutting down\r\nQ1 OK\r\n"); },
         "The server closed the connection."},
        {"bye while waiting for a literal's continuation",
         [](ScriptedTransport& t) { t.push("* BYE bye\r\n"); },
         "The server closed the connection."},
        {"closed mid-response",
         [](ScriptedTransport& t) { t.push("* 1 FETCH (BODY[] {10}\r\nabc"); },
         "The server closed the connection."},
        {"silence",
         [](ScriptedTransport& t) {
             // A read error from the transport is passed on with its own detail.
             t.pushError(MailError::protocolError("The server stopped responding."));
         },
         "The server stopped responding."},
        {"a literal over the limit",
         [](ScriptedTransport& t) { t.push("* 1 FETCH (BODY[] {104857601}\r\n"); },
         "Server response too large."},
    };
    // After each failure the test checks both that the transport was closed and that a later
    // command writes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto scripted = std::make_shared<ScriptedTransport>();
        c.script(*scripted);
        IMAPClient fresh(scripted);
        std::vector<IMAPArg> arguments = {IMAPArg::text("APPEND x () "), IMAPArg::literal("abc")};
        // Only the case named for the literal's continuation sends an APPEND with a literal; every
        // other case sends a plain NOOP.
        if (std::string(c.what).find("literal's") == std::string::npos) {
            arguments = {IMAPArg::text("NOOP")};
        }
        const auto error = failure([&] { fresh.command(arguments); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->detail(), c.detail);
        EXPECT_FALSE(fresh.isUsable());
        EXPECT_TRUE(scripted->closed());
        // Nothing more goes over a dead channel.
        const auto writes = scripted->writes().size();
        // A dead client fails at once with the closed-connection detail, as shown by the write
        // count staying the same.
        const auto again = failure([&] { fresh.command({IMAPArg::text("NOOP")}); });
        ASSERT_TRUE(again);
        EXPECT_EQ(again->detail(), "The server closed the connection.");
        EXPECT_EQ(scripted->writes().size(), writes);
    }
}

TEST_F(IMAPChannelTest, TooLargeLiteralFailsBeforeItsBytesAreRead) {
    const std::size_t limit = IMAPLimits::maxResponseBytes;
    // The line and its literal together may not pass the limit either.
    transport->push("* 1 FETCH (BODY[] {" + std::to_string(limit) + "}\r\n").push("x");
    const auto error = failure([&] { client.readResponse(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "Server response too large.");
    // The pushed "x" chunk is still unread, which proves the literal body was never pulled from
    // the transport.
    EXPECT_EQ(transport->pending(), 1u);
}

TEST_F(IMAPChannelTest, ResponseExactlyAtTheSizeLimit) {
    const std::size_t limit = IMAPLimits::maxResponseBytes;
    // "* {N}" CR LF is 15 bytes with a nine-digit N.
    const std::size_t fits = limit - 15;
    transport->push("* {" + std::to_string(fits) + "}\r\n")
        .push(std::string(fits, 'x') + "\r\n")
        .push("* {" + std::to_string(fits + 1) + "}\r\n");
    // raw() of the first value is the literal's bytes, here `fits` of them.
    EXPECT_EQ(client.readResponse().values.at(0).raw().size(), fits);
    // One byte more in the announced length pushes the total past the limit.
    const auto error = failure([&] { client.readResponse(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "Server response too large.");
}

// A server that streams untagged FETCH responses of 8 MiB bodies and completes
// only after more than a command may bring in.
class EndlessTransport final : public MailTransport {
public:
    // `total` is the number of body bytes handed out before the completion is sent.
    explicit EndlessTransport(std::size_t total) : total_(total) {}
    void write(std::string_view) override {}
    // Each read returns one whole FETCH carrying an 8 MiB literal until the total is reached, then
    // the Q1 completion. The completion is hard-wired to Q1, so only a fresh client's first
    // command ends normally.
    std::string read() override {
        if (handedOut >= total_) {
            return "Q1 OK done\r\n";
        }
        // 8 << 20 = 8388608 bytes.
        constexpr std::size_t body = 8u << 20;
        handedOut += body;
        return "* 1 FETCH (BODY[] {" + std::to_string(body) + "}\r\n" + std::string(body, 'x') +
               ")\r\n";
    }
    void startTLS() override {}
    void close() noexcept override { closed = true; }

    // Counts body bytes only, not the FETCH framing around them.
    std::size_t handedOut = 0;
    bool closed = false;

private:
    const std::size_t total_;
};

TEST(IMAPCommandBoundTest, UntaggedDataOfOneCommandIsBounded) {
    const std::size_t limit = IMAPLimits::maxCommandBytes;
    // The completion would only arrive after 1.5 times maxCommandBytes of body. The client must
    // give up before that.
    auto endless = std::make_shared<EndlessTransport>(limit + limit / 2);
    IMAPClient client(endless);
    try {
        client.command({IMAPArg::text("NOOP")});
        FAIL() << "no error";
    } catch (const MailError& error) {
        EXPECT_EQ(error.detail(), "Server response too large.");
    }
    // The client stopped asking for data before the bodies it had read went past the per-command
    // limit.
    EXPECT_LE(endless->handedOut, limit);
    EXPECT_FALSE(client.isUsable());
    EXPECT_TRUE(endless->closed);
}

TEST_F(IMAPChannelTest, LiteralSplitAtEveryByte) {
    // The literal's 12 bytes are "hello" (5), CRLF (2), "{3}" (3) and CRLF (2). Its content looks
    // like framing and must not be read as a new line or a new literal.
    const std::string wire = "* 1 FETCH (UID 9 BODY[] {12}\r\nhello\r\n{3}\r\n)\r\nQ1 OK\r\n";
    const IMAPValue expected =
        IMAPValue::list({IMAPValue::atom("UID"), IMAPValue::atom("9"), IMAPValue::atom("BODY[]"),
                         IMAPValue::string("hello\r\n{3}\r\n")});
    // Every two-chunk split from 1 to size-1 is tried, so a chunk boundary lands inside the tag,
    // the length, the CRLF and the literal body.
    for (std::size_t split = 1; split < wire.size(); ++split) {
        SCOPED_TRACE(split);
        auto scripted = std::make_shared<ScriptedTransport>();
        scripted->push(wire.substr(0, split)).push(wire.substr(split));
        IMAPClient fresh(scripted);
        const auto untagged = fresh.command({IMAPArg::text("UID FETCH 9 (UID BODY[])")});
        ASSERT_EQ(untagged.size(), 1u);
        EXPECT_EQ(untagged[0].values.at(2), expected);
    }
    // This is the worst case: one byte per read.
    auto bytewise = std::make_shared<ScriptedTransport>();
    for (const char byte : wire) {
        bytewise->push(std::string(1, byte));
    }
    IMAPClient slow(bytewise);
    // The command text does not matter here, because the answer is already scripted.
    EXPECT_EQ(slow.command({IMAPArg::text("X")}).at(0).values.at(2), expected);
}

// Plain ASCII becomes a quoted string, with quote and backslash escaped by a backslash. Non-ASCII
// text, tab and DEL are sent as a literal instead.
TEST(IMAPArgTest, QuotedTable) {
    const std::vector<std::pair<std::string, IMAPArg>> cases = {
        {"Inbox", IMAPArg::text("\"Inbox\"")},
        {"a\"b\\c", IMAPArg::text("\"a\\\"b\\\\c\"")},
        {"", IMAPArg::text("\"\"")},
        {"Entwürfe", IMAPArg::literal("Entwürfe")},
        {"tab\there", IMAPArg::literal("tab\there")},
        {"del\x7f", IMAPArg::literal("del\x7f")},
        {"with space", IMAPArg::text("\"with space\"")},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(IMAPArg::quoted(input), expected);
    }
    // "Entwürfe" is 8 characters but 9 bytes, because ü takes two bytes in UTF-8. The literal
    // counts bytes.
    EXPECT_EQ(IMAPArg::quoted("Entwürfe").bytes.size(), 9u);
}

} // namespace
} // namespace qp
