/*
 * Gives each test its own Dovecot server, a temporary folder with an encrypted MailCache, and
 * IMAPProvider instances built against that server. Every transport those providers open goes
 * through recordingFactory, which adds it to connections under lock. sent(), sentCount() and
 * connectionCount() read those recordings back, so tests can count the commands and connections a
 * provider made. SetUp must run before settings(), account(), makeProvider() or appendNumbered(),
 * because they all dereference server.
 */
#pragma once

#include "imap/IMAPClient.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "net/MailTransports.hpp"
#include "net/RecordingTransport.hpp"
#include "storage/AESGCMCipher.hpp"
#include "storage/MailCache.hpp"
#include "support/DovecotServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qp::test {

// The certificates are a function-local static, so they are built once per process. The server's
// TLS setup and realFactory's trusted CA both come from this one object, so the two always match.
inline const TestCertificates& providerCertificates() {
    static const TestCertificates certificates;
    return certificates;
}

// A Dovecot per test, providers on it whose connections are recorded, and an
// encrypted cache in a temporary folder.
class ProviderTest : public ::testing::Test {
protected:
    // SetUp reads this once per test, so a subclass that overrides it changes the options of each
    // test's server.
    virtual DovecotServer::Options options() const { return {}; }

    void SetUp() override {
        server = std::make_unique<DovecotServer>(providerCertificates(), options());
    }

    ServerSettings settings() const {
        ServerSettings s;
        s.username = server->user();
        s.imapHost = "127.0.0.1";
        s.imapPort = server->tlsPort();
        s.imapSecurity = ConnectionSecurity::tls;
        s.smtpHost = "127.0.0.1";
        s.smtpPort = 0;
        s.smtpSecurity = ConnectionSecurity::tls;
        return s;
    }

    Account account(const ServerSettings& s) const {
        return Account(accountID, ProviderKind::imap, server->user(), std::nullopt, s);
    }

    // Every connection the providers of this test open is recorded.
    MailTransportFactory recordingFactory() {
        return RecordingTransport::wrap(realFactory,
                                        [this](const std::shared_ptr<RecordingTransport>& t) {
                                            // The callback runs each time a provider opens a
                                            // connection, possibly on another thread. The lock
                                            // keeps that push_back from racing with sent() and
                                            // connectionCount(), which read the same vector.
                                            const std::lock_guard hold(lock);
                                            connections.push_back(t);
                                        });
    }

    std::unique_ptr<IMAPProvider> makeProvider(bool withCache = true) {
        return makeProvider(settings(), withCache);
    }
    std::unique_ptr<IMAPProvider> makeProvider(const ServerSettings& s, bool withCache = true) {
        // With withCache false, the provider gets nullptr and no cache, so nothing it does touches
        // the shared cache.
        return std::make_unique<IMAPProvider>(account(s), MailAuth::password(server->password()),
                                              withCache ? cache : nullptr, recordingFactory());
    }

    // The command lines sent so far on all recorded connections, without
    // their tags and line ends ("UID FETCH 1:3 (UID FLAGS)").
    std::vector<std::string> sent() {
        const std::lock_guard hold(lock);
        std::vector<std::string> lines;
        for (const auto& connection : connections) {
            for (const auto& write : connection->writes()) {
                // Only writes shaped like a tagged command are kept: 'Q', then digits, then a
                // space. For "Q12 UID FETCH 1:3 (UID FLAGS)\r\n", the first space is at index 3
                // and the first non-digit after index 0 is also at 3, so the line is kept as "UID
                // FETCH 1:3 (UID FLAGS)". Other writes, such as untagged lines or literal data,
                // are skipped.
                if (write.size() < 2 || write[0] != 'Q') {
                    continue;
                }
                const auto space = write.find(' ');
                if (space == std::string::npos ||
                    write.find_first_not_of("0123456789", 1) != space) {
                    continue;
                }
                std::string line = write.substr(space + 1);
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                    line.pop_back();
                }
                lines.push_back(line);
            }
        }
        return lines;
    }
    // How many sent lines begin with `prefix`, after the first `skip` lines.
    std::size_t sentCount(const std::string& prefix, std::size_t skip = 0) {
        std::size_t count = 0;
        const auto lines = sent();
        for (std::size_t i = skip; i < lines.size(); ++i) {
            // rfind with position 0 only matches at the start, so this is a starts-with test.
            count += lines[i].rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }
    std::size_t connectionCount() {
        const std::lock_guard hold(lock);
        return connections.size();
    }

    // A message dated `minute` minutes after a fixed time.
    static std::string numbered(int index, const std::string& from = "Sender <sender@example.test>",
                                const std::string& extraHeaders = {}) {
        // Index 75 gives 11:15. The hour wraps modulo 24, so index 840 gives 00:00 on the same
        // date.
        const int hour = 10 + index / 60;
        const int minute = index % 60;
        char date[64];
        std::snprintf(date, sizeof date, "Mon, 14 Dec 2026 %02d:%02d:00 +0000", hour % 24, minute);
        return "From: " + from + "\r\nTo: Alice <alice@example.test>\r\nSubject: Message " +
               std::to_string(index) + "\r\nDate: " + date + "\r\nMessage-ID: <m" +
               std::to_string(index) + "@example.test>\r\nMIME-Version: 1.0\r\n" + extraHeaders +
               "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of message " +
               std::to_string(index) + ".\r\n";
    }

    // Appends messages 1..count (UIDs 1..count in a new mailbox) over one
    // connection of its own.
    void appendNumbered(const std::string& mailbox, int count, int first = 1) {
        // This uses realFactory, not recordingFactory, so seeding leaves no trace in sent() or
        // connectionCount().
        auto client =
            IMAPClient::connect(settings(), MailAuth::password(server->password()), realFactory);
        for (int i = first; i < first + count; ++i) {
            client->append(mailbox, "", numbered(i));
        }
        client->close();
    }

    MailCache::Bytes snapshotBytes() {
        // A missing snapshot yields empty bytes. snapshot() then falls back to empty IMAPBoxes
        // when decoding fails.
        return cache->snapshot("imap").value_or(MailCache::Bytes{});
    }
    IMAPBoxes snapshot() { return imapsnapshot::decode(snapshotBytes()).value_or(IMAPBoxes{}); }

    const UUID accountID = *UUID::fromString("6A0C7D2E-2B1F-4C1D-9E55-0F4D3C2B1A00");
    MailTransportFactory realFactory =
        MailTransports::trusting(providerCertificates().caCertificate().string());
    std::unique_ptr<DovecotServer> server;
    TempDir cacheDir;
    // Members initialise in declaration order, so cacheDir exists before the cache is built under
    // it. Tests that open a second MailCache over cache->directory() must use the same key to read
    // what this one sealed.
    std::shared_ptr<MailCache> cache = std::make_shared<MailCache>(
        cacheDir.path() / "account",
        std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 7)));

    // Guards connections, which the recording callback appends to and the readers iterate.
    std::mutex lock;
    std::vector<std::shared_ptr<RecordingTransport>> connections;
};

} // namespace qp::test
