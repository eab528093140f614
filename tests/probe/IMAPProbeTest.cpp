/*
 * Runs qp-probe imap against a Dovecot IMAP server and an SMTP submission server, both using
 * certificates from one test CA, and checks listing, its cache, page checks and sending. Member
 * order matters: certificates is built first, then dovecot with it, then smtp. The smtp options
 * copy the Dovecot user's password, so the probe signs in to both with one password file. Each
 * probe call rewrites that file and passes the full connection options ahead of the command. eml
 * writes a CRLF message file from the Dovecot user and returns its quoted path.
 */
#include "probe/ProbeRun.hpp"
#include "support/DovecotServer.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"
#include "util/Json.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qp {
namespace {

using test::ProbeRun;
using test::shellQuoted;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// qp-probe imap against a real Dovecot and a real SMTP submission server,
// both trusting the CA made for this test.
class IMAPProbeTest : public ::testing::Test {
protected:
    test::TestCertificates certificates;
    test::DovecotServer dovecot{certificates};
    test::SMTPTestServer smtp{smtpOptions(), &certificates};
    test::TempDir folder;

    test::SMTPTestServer::Options smtpOptions() const {
        test::SMTPTestServer::Options options;
        // Reads dovecot, which is already constructed because it is declared before smtp.
        options.passwords[dovecot.user()] = dovecot.password();
        return options;
    }

    ProbeRun probe(const std::string& command) {
        const auto passwordFile = folder.path() / "password";
        std::ofstream(passwordFile) << dovecot.password() << "\n";
        return test::runProbe("imap --host 127.0.0.1 --port " + std::to_string(dovecot.tlsPort()) +
                              " --security tls --user " + shellQuoted(dovecot.user()) +
                              " --password-file " + shellQuoted(passwordFile.string()) + " --ca " +
                              shellQuoted(certificates.caCertificate().string()) +
                              " --smtp-host 127.0.0.1" + " --smtp-port " +
                              std::to_string(smtp.tlsPort()) + " --smtp-security tls " + command);
    }

    std::string eml(const std::string& name, const std::string& headers) {
        const auto path = folder.path() / name;
        // Binary mode keeps the CRLF line ends byte for byte. Each headers argument must end its
        // own lines with CRLF, and the Message-ID is made from the file name, so each file gets
        // its own.
        std::ofstream(path, std::ios::binary) << "From: Me <" << dovecot.user() << ">\r\n"
                                              << headers << "Subject: Probe\r\nMessage-ID: <probe-"
                                              << name << "@example.test>\r\n\r\nHello\r\n";
        return shellQuoted(path.string());
    }
};

// The header line "name: value" of a message, or empty.
std::string header(const std::string& message, const std::string& name) {
    // The search needs a CRLF before the name, so the message's first line is never found. The
    // result stops at the next CRLF, so a folded header yields only its first line.
    const auto at = message.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the CRLF so the result starts at the header name.
    const auto start = at + 2;
    return message.substr(start, message.find("\r\n", start) - start);
}

TEST_F(IMAPProbeTest, ListsSendersAsAddressesAndKeepsItsCacheWarm) {
    for (int i = 1; i <= 3; ++i) {
        // Dates one minute apart, 10:01 to 10:03, make Note 3 the newest, which the list shows
        // first.
        dovecot.save("INBOX", "From: \"Doe, Jane\" <jane@example.net>\r\nTo: " + dovecot.user() +
                                  "\r\nSubject: Note " + std::to_string(i) +
                                  "\r\nDate: Mon, 7 Dec 2026 10:0" + std::to_string(i) +
                                  ":00 +0000\r\n\r\nBody\r\n");
    }
    const std::string cache = " --cache " + shellQuoted((folder.path() / "cache").string());

    const auto cold = probe(cache + " list INBOX");
    ASSERT_EQ(cold.status, 0) << cold.output;
    ASSERT_EQ(cold.lines.size(), 4u) << cold.output;
    const Json newest = json::parse(cold.lines[0]);
    EXPECT_EQ(newest["subject"], "Note 3");
    // The quoted display name keeps its comma and is split from the address.
    EXPECT_EQ(newest["from"], (Json{{"name", "Doe, Jane"}, {"address", "jane@example.net"}}));
    EXPECT_THAT(cold.lines.back(), HasSubstr("3 shown of 3"));
    // One header fetch covers all three messages.
    EXPECT_THAT(cold.lines.back(), HasSubstr(", 1 header fetches,"));

    // The key stays private to the user.
    const auto key = folder.path() / "cache" / "key";
    ASSERT_TRUE(std::filesystem::exists(key));
    // Once group and other bits are masked in, only owner read and write may remain, mode 0600.
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A second run over the same folder reads the same messages without
    // fetching their headers again.
    const auto warm = probe(cache + " list INBOX");
    ASSERT_EQ(warm.status, 0) << warm.output;
    // Every line but the final summary must match the cold run.
    EXPECT_EQ(std::vector<std::string>(warm.lines.begin(), warm.lines.end() - 1),
              std::vector<std::string>(cold.lines.begin(), cold.lines.end() - 1));
    EXPECT_THAT(warm.lines.back(), HasSubstr(", 0 header fetches,"));
}

TEST_F(IMAPProbeTest, RefusesPagesItCannotCount) {
    // Zero, negative, non-numeric and empty pages are refused. So are the largest 64-bit value and
    // a number beyond that range; each must exit with status 2.
    for (const char* page : {"0", "-1", "2x", "", "9223372036854775807", "99999999999999999999"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(probe(std::string("list INBOX --page '") + page + "'").status, 2);
    }
}

TEST_F(IMAPProbeTest, SendsToTheFilesRecipientsWithBccOnlyInTheEnvelope) {
    const auto run =
        probe("send " + eml("all.eml", "To: Bob <bob@example.org>\r\nCc: carol@example.org\r\n"
                                       "Bcc: dave@example.org\r\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    // Bcc counts toward the three recipients reported.
    EXPECT_THAT(run.output, HasSubstr("delivered to 3 recipient(s)"));
    // Waits for the server to record the message before reading it.
    ASSERT_TRUE(smtp.waitForMessages(1));
    const auto delivered = smtp.messages().at(0);
    EXPECT_THAT(delivered.recipients,
                UnorderedElementsAre("bob@example.org", "carol@example.org", "dave@example.org"));
    EXPECT_THAT(header(delivered.data, "To"), HasSubstr("<bob@example.org>"));
    EXPECT_THAT(header(delivered.data, "Cc"), HasSubstr("carol@example.org"));
    // Dave is an envelope recipient but appears nowhere in the delivered data.
    EXPECT_THAT(delivered.data, Not(HasSubstr("dave@")));
}

TEST_F(IMAPProbeTest, OptionsNameTheRecipientsOnlyOfAFileThatNamesNone) {
    // A file with recipients of its own is never re-addressed.
    EXPECT_EQ(
        probe("send " + eml("to.eml", "To: bob@example.org\r\n") + " --to eve@example.org").status,
        2);
    // The refused send recorded nothing at the SMTP server.
    EXPECT_TRUE(smtp.messages().empty());

    const auto run = probe("send " + eml("none.eml", "") +
                           " --to bob@example.org --cc carol@example.org --bcc dave@example.org");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(smtp.waitForMessages(1));
    const auto delivered = smtp.messages().at(0);
    EXPECT_THAT(delivered.recipients,
                UnorderedElementsAre("bob@example.org", "carol@example.org", "dave@example.org"));
    EXPECT_THAT(header(delivered.data, "To"), HasSubstr("bob@example.org"));
    EXPECT_THAT(header(delivered.data, "Cc"), HasSubstr("carol@example.org"));
    EXPECT_THAT(delivered.data, Not(HasSubstr("dave@")));

    // Neither the file nor the options name a recipient, so the send is refused with status 2.
    EXPECT_EQ(probe("send " + eml("nobody.eml", "")).status, 2);
}

} // namespace
} // namespace qp
