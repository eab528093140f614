/*
 * Runs the qp-probe gmail command against a fake Gmail server and checks what it prints and what
 * reaches the server. Each probe call rewrites a token file in a temporary folder. It then points
 * the command at the fake server's API base and CA file, so a test can call probe repeatedly
 * against the server state it built up. Message lines are JSON objects, and list ends with a JSON
 * summary line of figures.
 */
#include "probe/ProbeRun.hpp"
#include "support/FakeGmailServer.hpp"
#include "support/TempDir.hpp"
#include "util/Json.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace qp {
namespace {

using test::FakeGmailServer;

using test::ProbeRun;

class GmailProbeTest : public ::testing::Test {
protected:
    FakeGmailServer server;
    test::TempDir folder;

    static std::string quoted(const std::string& text) { return test::shellQuoted(text); }

    // The token defaults to the server's current one; passing one explicitly lets a test use a
    // token the server no longer accepts.
    ProbeRun probe(const std::string& command, std::optional<std::string> token = std::nullopt) {
        const auto tokenFile = folder.path() / "token";
        std::ofstream(tokenFile) << token.value_or(server.currentToken()) << "\n";
        return test::runProbe("gmail --api-base " + quoted(server.apiBase().absoluteString()) +
                              " --ca " + quoted(server.caFile()) + " --access-token-file " +
                              quoted(tokenFile.string()) + " " + command);
    }
};

TEST_F(GmailProbeTest, ListsPagesWithTheirFigures) {
    server.addMessages(60, {"INBOX"});
    // With 60 messages listed newest first, page 3 of size 25 covers the 51st to 60th newest,
    // messages 10 down to 1: ten message lines plus the summary, 11 lines in all.
    const auto run = probe("list inbox --page 3 --size 25");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.lines.size(), 11u);
    EXPECT_EQ(json::parse(run.lines[0])["subject"], "Message 10");
    const Json last = json::parse(run.lines.back());
    EXPECT_EQ(last["messages"], 10);
    EXPECT_EQ(last["hasMore"], false);
    EXPECT_EQ(last["total"], 60);
    // One list request and ten metadata requests, over few connections.
    EXPECT_EQ(last["requests"], 11);
    EXPECT_LE(last["connections"].get<int>(), 6);

    const auto search = probe("list --query 'subject: message 60'");
    ASSERT_EQ(search.status, 0) << search.output;
    EXPECT_EQ(json::parse(search.lines.back())["messages"], 1);
    // An unknown mailbox exits with status 2, distinct from the status 1 of the failed request at
    // the end.
    EXPECT_EQ(probe("list nowhere").status, 2);
}

TEST_F(GmailProbeTest, LabelsCountsRawAndSend) {
    const std::string work = server.addUserLabel("Work");
    const auto ids = server.addMessages(2, {"INBOX", "UNREAD", work});

    auto run = probe("labels");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> expected = {Json{{"id", work}, {"path", "Work"}}.dump()};
    EXPECT_EQ(run.lines, expected);

    run = probe("counts");
    ASSERT_EQ(run.status, 0) << run.output;
    // Both messages carry INBOX and the Work label, so each count is 2.
    EXPECT_EQ(json::parse(run.lines.at(0)), (Json{{"label:" + work, 2}, {"system:inbox", 2}}));

    run = probe("raw " + ids[0]);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, server.message(ids[0])->raw);

    const auto eml = folder.path() / "out.eml";
    std::ofstream(eml) << "From: Me <me@example.com>\r\nTo: you@example.com\r\n"
                          "Bcc: hidden@example.com\r\nSubject: Probe\r\n\r\nHello\r\n";
    run = probe("send " + quoted(eml.string()));
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(server.uploads().size(), 1u);
    // The Bcc header stays in the uploaded raw source.
    EXPECT_NE(server.uploads()[0].raw.find("hidden@example.com"), std::string::npos);

    // A rejected token is not refreshed: the command fails.
    const std::string old = server.currentToken();
    server.revokeToken();
    // Passes the token read before revoking, rather than whatever currentToken returns now.
    EXPECT_EQ(probe("labels", old).status, 1);
}

} // namespace
} // namespace qp
