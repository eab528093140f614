#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"
#include "storage/AESGCMCipher.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <iterator>
#include <latch>
#include <map>
#include <thread>

namespace qp {
namespace {

using test::DovecotServer;
using test::LoopbackProxy;
using test::ProviderTest;
using test::SMTPTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

EmailAddress address(const std::string& text) {
    return EmailAddress(std::nullopt, text);
}

class SendingTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        SMTPTestServer::Options smtpOptions;
        smtpOptions.passwords[server->user()] = server->password();
        smtpOptions.refusedRecipients = {"nobody@example.test"};
        smtp = std::make_unique<SMTPTestServer>(smtpOptions, &test::providerCertificates());
    }

    // A provider whose SMTP host is `smtpHost`; every connection still goes
    // to this machine.
    std::unique_ptr<IMAPProvider> sender(const std::string& smtpHost = "127.0.0.1",
                                         std::optional<int> imapPort = std::nullopt,
                                         std::shared_ptr<MailCache> over = nullptr) {
        ServerSettings s = settings();
        if (imapPort) {
            s.imapPort = *imapPort;
        }
        s.smtpHost = smtpHost;
        s.smtpPort = smtp->tlsPort();
        s.smtpSecurity = ConnectionSecurity::tls;
        const auto recording = recordingFactory();
        MailTransportFactory loopback = [recording](const std::string&, int port, bool tls) {
            return recording("127.0.0.1", port, tls);
        };
        return std::make_unique<IMAPProvider>(account(s), MailAuth::password(server->password()),
                                              over ? over : cache, loopback);
    }

    OutgoingMessage message(const std::string& subject) {
        OutgoingMessage m;
        m.from = EmailAddress("Alice", server->user());
        m.to = {address("a@example.test")};
        m.cc = {address("b@example.test"), address("a@example.test")};
        m.bcc = {address("c@example.test")};
        m.subject = subject;
        m.body = "Hello there.";
        return m;
    }

    std::string sentCopy(std::int64_t uid) {
        return server->doveadm(
            {"fetch", "-u", server->user(), "text", "mailbox", "Sent", "uid", std::to_string(uid)});
    }

    // The Sent copy at `uid` is the submitted message plus its Bcc line.
    void expectFiledAsSubmitted(IMAPProvider& provider, std::int64_t uid,
                                const std::string& submitted) {
        std::string filed = provider.rawMessage(std::to_string(uid) + ":Sent");
        const std::string bccLine = "\r\nBcc: c@example.test\r\n";
        const auto bcc = filed.find(bccLine);
        ASSERT_NE(bcc, std::string::npos);
        filed.erase(bcc, bccLine.size() - 2);
        EXPECT_EQ(filed, submitted);
    }

    std::unique_ptr<SMTPTestServer> smtp;
};

TEST_F(SendingTest, SubmitsWithoutBccAndFilesAReadCopyWithIt) {
    auto provider = sender();
    provider->send(message("Hello"), std::nullopt);
    ASSERT_TRUE(smtp->waitForMessages(1));
    const auto arrived = smtp->messages();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].sender, server->user());
    EXPECT_THAT(arrived[0].recipients, ElementsAre("a@example.test", "b@example.test",
                                                   "a@example.test", "c@example.test"));
    EXPECT_THAT(arrived[0].data, Not(HasSubstr("Bcc:")));
    EXPECT_THAT(arrived[0].data, HasSubstr("Subject: Hello\r\n"));

    ASSERT_EQ(server->uids("Sent").size(), 1u);
    const std::int64_t uid = server->uids("Sent")[0];
    EXPECT_THAT(server->flags("Sent", uid), HasSubstr("\\Seen"));
    const std::string copy = sentCopy(uid);
    EXPECT_THAT(copy, HasSubstr("Bcc: c@example.test"));
    EXPECT_THAT(copy, HasSubstr("Subject: Hello"));
    // One composition: the filed copy is what went out, byte for byte, with
    // its Bcc line (same Message-ID and Date, so replies thread with it).
    std::string filed = provider->rawMessage(std::to_string(uid) + ":Sent");
    const std::string bccLine = "\r\nBcc: c@example.test\r\n";
    const auto bcc = filed.find(bccLine);
    ASSERT_NE(bcc, std::string::npos);
    filed.erase(bcc, bccLine.size() - 2);
    EXPECT_EQ(filed, arrived[0].data);
    EXPECT_THAT(filed, HasSubstr("\r\nMessage-ID: <"));
}

TEST_F(SendingTest, ServicesThatFileSentMailGetNoCopyButLookAlikesDo) {
    sender("SMTP.Gmail.com")->send(message("one"), std::nullopt);
    sender("smtp.office365.com")->send(message("two"), std::nullopt);
    EXPECT_THAT(server->uids("Sent"), IsEmpty());
    // Without a draft to replace, such a send never touched IMAP.
    EXPECT_EQ(sentCount("APPEND"), 0u);
    EXPECT_EQ(sentCount("LIST"), 0u);

    sender("mail.notgmail.com")->send(message("three"), std::nullopt);
    EXPECT_EQ(server->uids("Sent").size(), 1u);
    EXPECT_TRUE(smtp->waitForMessages(3));
}

TEST_F(SendingTest, ARefusedSubmissionFilesNothingAndKeepsTheDraft) {
    appendNumbered("Drafts", 1);
    auto provider = sender();
    auto m = message("refused");
    m.to = {address("nobody@example.test")};
    EXPECT_THROW(provider->send(m, std::string("1:Drafts")), MailError);
    EXPECT_THAT(server->uids("Sent"), IsEmpty());
    EXPECT_THAT(server->uids("Drafts"), ElementsAre(1));

    provider->send(message("sent"), std::string("1:Drafts"));
    EXPECT_THAT(server->uids("Drafts"), IsEmpty());
    EXPECT_EQ(server->uids("Sent").size(), 1u);
}

TEST_F(SendingTest, ADraftIsReplacedNeverDuplicated) {
    auto provider = sender();
    provider->saveDraft(message("First version"), std::nullopt);
    auto drafts =
        provider->listMessages(MailboxRef::system(Mailbox::drafts), std::nullopt, 0, 25, false);
    ASSERT_EQ(drafts.messages.size(), 1u);
    const std::string first = drafts.messages[0].id;
    EXPECT_THAT(server->flags("Drafts", server->uids("Drafts")[0]), HasSubstr("\\Draft"));

    provider->saveDraft(message("Second version"), first);
    drafts =
        provider->listMessages(MailboxRef::system(Mailbox::drafts), std::nullopt, 0, 25, false);
    ASSERT_EQ(drafts.messages.size(), 1u);
    EXPECT_EQ(drafts.messages[0].subject, "Second version");
    EXPECT_NE(drafts.messages[0].id, first);

    // Sending it deletes the draft it came from.
    provider->send(message("Second version"), drafts.messages[0].id);
    EXPECT_THAT(server->uids("Drafts"), IsEmpty());
    // A replaced id that does not parse deletes nothing.
    provider->saveDraft(message("Third"), std::string("not an id"));
    EXPECT_EQ(server->uids("Drafts").size(), 1u);
}

// The message went out while the account's IMAP server could not be reached:
// the send succeeds, the copy waits (the user hears so once, unless it was
// filed within the same turn) and is filed exactly once as soon as the server
// answers again.
TEST_F(SendingTest, ASentCopyWaitsForItsServerAndIsFiledOnce) {
    struct Case {
        const char* name;
        LoopbackProxy::Mode mode;
        // The connection was open (with its mailboxes listed) before.
        bool connected;
    };
    const Case cases[] = {
        {"refused at connect", LoopbackProxy::Mode::refuse, false},
        {"no answer at connect", LoopbackProxy::Mode::hang, false},
        {"no answer to the APPEND", LoopbackProxy::Mode::hang, true},
    };
    std::size_t sent = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackProxy proxy(server->tlsPort());
        auto provider = sender("127.0.0.1", proxy.port());
        if (row.connected) {
            provider->listLabels();
        }
        proxy.set(row.mode);
        auto rest = provider->submit(message(row.name), std::nullopt);
        ++sent;
        ASSERT_TRUE(smtp->waitForMessages(sent));
        const std::string submitted = smtp->messages().back().data;
        if (row.mode == LoopbackProxy::Mode::hang) {
            // The server comes back while the copy's turn waits for it: the
            // held connection closes.
            std::thread filing(rest);
            if (row.connected) {
                ASSERT_TRUE(proxy.waitForDropped(LoopbackProxy::Toward::server));
            } else {
                ASSERT_TRUE(proxy.waitForAccepted(1));
            }
            proxy.set(LoopbackProxy::Mode::forward);
            filing.join();
        } else {
            rest();
            proxy.set(LoopbackProxy::Mode::forward);
        }
        if (!row.connected) {
            EXPECT_EQ(server->uids("Sent").size(), sent - 1);
            const auto notices = provider->takeNotices();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_THAT(notices[0], HasSubstr("was sent"));
            EXPECT_THAT(notices[0], HasSubstr("waiting"));
            EXPECT_THAT(notices[0], HasSubstr(server->user()));
            EXPECT_THAT(provider->takeNotices(), IsEmpty()) << "told once";
            // The next check files it.
            provider->inboxUnreadCount();
        } else {
            // Filed within the same turn, after a look for the copy the
            // first APPEND might have left: nothing to tell.
            EXPECT_THAT(provider->takeNotices(), IsEmpty());
        }
        const auto uids = server->uids("Sent");
        ASSERT_EQ(uids.size(), sent);
        expectFiledAsSubmitted(*provider, uids.back(), submitted);
        EXPECT_THAT(server->flags("Sent", uids.back()), HasSubstr("\\Seen"));
        // Nothing is left to file.
        provider->inboxUnreadCount();
        EXPECT_EQ(server->uids("Sent").size(), sent);
    }
}

// The incoming server refuses the password its outgoing server still takes:
// the message goes, its copy waits without a sign-in, and is filed by the
// first sign-in the user allows once the password works again.
TEST_F(SendingTest, WhileTheIncomingServerRefusesThePasswordMailGoesAndItsCopyWaits) {
    const std::string password = server->password();
    auto provider = sender();
    server->setPassword("changed on the server");
    const auto signInRefused = [&] {
        try {
            provider->inboxUnreadCount();
            ADD_FAILURE() << "signed in";
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
        }
    };
    signInRefused();
    const std::size_t tried = connectionCount();

    auto rest = provider->submit(message("While refused"), std::nullopt);
    ASSERT_TRUE(smtp->waitForMessages(1));
    const std::string submitted = smtp->messages().back().data;
    rest();
    const auto notices = provider->takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], HasSubstr("waiting"));
    signInRefused();
    // Only the submission connected meanwhile.
    EXPECT_EQ(connectionCount(), tried + 1);
    EXPECT_THAT(server->uids("Sent"), IsEmpty());

    server->setPassword(password);
    provider->allowSignInAgain();
    EXPECT_EQ(provider->inboxUnreadCount(), 0);
    const auto uids = server->uids("Sent");
    ASSERT_EQ(uids.size(), 1u);
    expectFiledAsSubmitted(*provider, uids[0], submitted);
}

// A waiting copy is kept sealed in the account's cache, outlives clearing the
// downloaded mail and a restart, and is filed by the next provider.
TEST_F(SendingTest, AWaitingCopyOutlivesARestartAndIsFiledByTheNextProvider) {
    LoopbackProxy proxy(server->tlsPort());
    proxy.set(LoopbackProxy::Mode::refuse);
    {
        auto provider = sender("127.0.0.1", proxy.port());
        provider->send(message("Kept across a restart"), std::nullopt);
        EXPECT_EQ(provider->takeNotices().size(), 1u);
    }
    ASSERT_TRUE(smtp->waitForMessages(1));
    const std::string submitted = smtp->messages().back().data;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cacheDir.path())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("Kept across a restart"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("Hello there."), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 2u) << "the copy and its index";
    cache->removeAll();

    proxy.set(LoopbackProxy::Mode::forward);
    auto next = sender("127.0.0.1", proxy.port());
    next->listMessages(MailboxRef::system(Mailbox::inbox), std::nullopt, 0, 25, false);
    const auto uids = server->uids("Sent");
    ASSERT_EQ(uids.size(), 1u);
    expectFiledAsSubmitted(*next, uids[0], submitted);
    EXPECT_THAT(next->takeNotices(), IsEmpty()) << "the user heard of it already";
    next.reset();
    sender("127.0.0.1", proxy.port())->inboxUnreadCount();
    EXPECT_EQ(server->uids("Sent").size(), 1u);
}

// The copy's file does not read at a turn (here: a folder stands in its
// place, as a read that fails would): the copy waits, unfiled and kept, and
// is filed at the first turn that reads it. Only a copy sealed under another
// key is given up, and the user hears which message's copy was lost.
TEST_F(SendingTest, AHeldCopyThatDoesNotReadWaitsAndOnlyAForeignOneIsGivenUp) {
    struct Row {
        std::string subject;
        bool foreign;
    };
    const std::vector<Row> rows = {{"Does not read now", false}, {"Under another key", true}};
    LoopbackProxy proxy(server->tlsPort());
    std::size_t filedBefore = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subject);
        proxy.set(LoopbackProxy::Mode::refuse);
        auto provider = sender("127.0.0.1", proxy.port());
        provider->send(message(row.subject), std::nullopt);
        EXPECT_THAT(provider->takeNotices(), SizeIs(1)) << "it waits";
        ASSERT_EQ(provider->unfiledSentCopies(), 1);
        const auto id = SentCopies(cache).due().at(0).id;
        const auto file =
            cacheDir.path() / "account" / "held" / MailCache::fileName("held:imap-sent-copy:" + id);
        const auto away = file.string() + ".away";
        if (row.foreign) {
            const std::string plain = "Subject: not this\r\n\r\n";
            ASSERT_TRUE(MailCache(cache->directory(),
                                  std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 8)))
                            .storeHeld("other", std::span(reinterpret_cast<const std::uint8_t*>(
                                                              plain.data()),
                                                          plain.size())));
            std::filesystem::rename(file.parent_path() / MailCache::fileName("held:other"), file);
        } else {
            std::filesystem::rename(file, away);
            std::filesystem::create_directory(file);
        }

        proxy.set(LoopbackProxy::Mode::forward);
        provider->inboxUnreadCount();
        EXPECT_EQ(server->uids("Sent").size(), filedBefore);
        if (row.foreign) {
            EXPECT_EQ(provider->unfiledSentCopies(), 0);
            EXPECT_FALSE(std::filesystem::exists(file));
            const auto notices = provider->takeNotices();
            ASSERT_THAT(notices, SizeIs(1));
            EXPECT_THAT(notices[0], HasSubstr("\u201C" + row.subject + "\u201D was sent"));
            EXPECT_THAT(notices[0], HasSubstr("is lost"));
            continue;
        }
        EXPECT_EQ(provider->unfiledSentCopies(), 1) << "kept for the next turn";
        EXPECT_THAT(provider->takeNotices(), IsEmpty());
        std::filesystem::remove(file);
        std::filesystem::rename(away, file);
        provider->inboxUnreadCount();
        const auto uids = server->uids("Sent");
        ASSERT_EQ(uids.size(), filedBefore + 1);
        EXPECT_THAT(sentCopy(uids.back()), HasSubstr(row.subject));
        EXPECT_EQ(provider->unfiledSentCopies(), 0);
        filedBefore = uids.size();
    }
}

// The app replaces an account's provider (new settings, a new password) while
// the old one still has calls to finish, so two providers of one account, each
// with its own cache object over the account's folder, hold copies side by
// side and then file them at the same time: every copy reaches Sent exactly
// once, and none is lost from the folder's index.
TEST_F(SendingTest, TwoProvidersOverOneCacheFolderFileEachCopyOnce) {
    LoopbackProxy proxy(server->tlsPort());
    proxy.set(LoopbackProxy::Mode::refuse);
    const auto sameFolder = [&] {
        return std::make_shared<MailCache>(
            cache->directory(), std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 7)));
    };
    const std::vector<std::string> subjects = {"One", "Two", "Three", "Four", "Five", "Six"};
    {
        auto older = sender("127.0.0.1", proxy.port());
        auto newer = sender("127.0.0.1", proxy.port(), sameFolder());
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            (i % 2 ? newer : older)->send(message(subjects[i]), std::nullopt);
        }
    }
    ASSERT_TRUE(smtp->waitForMessages(subjects.size()));
    EXPECT_THAT(server->uids("Sent"), IsEmpty());

    // The server answers again; both providers take a turn at once.
    proxy.set(LoopbackProxy::Mode::forward);
    auto first = sender("127.0.0.1", proxy.port());
    auto second = sender("127.0.0.1", proxy.port(), sameFolder());
    std::latch start(2);
    const auto turn = [&](IMAPProvider& provider) {
        start.arrive_and_wait();
        provider.inboxUnreadCount();
    };
    std::thread one(turn, std::ref(*first));
    std::thread two(turn, std::ref(*second));
    one.join();
    two.join();
    first->inboxUnreadCount();
    second->inboxUnreadCount();

    std::map<std::string, int> filed;
    for (const auto uid : server->uids("Sent")) {
        const std::string text = sentCopy(uid);
        for (const auto& subject : subjects) {
            if (text.find("Subject: " + subject + "\r\n") != std::string::npos ||
                text.find("Subject: " + subject + "\n") != std::string::npos) {
                ++filed[subject];
            }
        }
    }
    for (const auto& subject : subjects) {
        EXPECT_EQ(filed[subject], 1) << subject;
    }
    EXPECT_EQ(server->uids("Sent").size(), subjects.size());
    first.reset();
    second.reset();
    sender("127.0.0.1", proxy.port())->inboxUnreadCount();
    EXPECT_EQ(server->uids("Sent").size(), subjects.size()) << "nothing is left to file";
}

// The server refuses the copy (here: it cannot write into Sent, as when a
// quota is full). The send still succeeds; the user hears that the copy was
// refused, with the server's words; the copy is kept and tried again at the
// next start, which files it once the server takes it again.
TEST_F(SendingTest, ARefusedCopyIsKeptToldAndTriedAgainAtTheNextStart) {
    // A message in and out of Sent, so that its maildir has all its folders.
    server->save("Sent", DovecotServer::message("Placeholder"));
    server->doveadm({"expunge", "-u", server->user(), "mailbox", "Sent", "all"});
    auto provider = sender();
    provider->listLabels();
    std::string folder = server->doveadm({"mailbox", "path", "-u", server->user(), "Sent"});
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' ')) {
        folder.pop_back();
    }
    if (const auto colon = folder.find(": "); colon != std::string::npos) {
        folder.erase(0, colon + 2);
    }
    const std::filesystem::path tmp = std::filesystem::path(folder) / "tmp";
    ASSERT_TRUE(std::filesystem::is_directory(tmp)) << folder;
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
    provider->send(message("Refused copy"), std::nullopt);
    ASSERT_TRUE(smtp->waitForMessages(1));
    const std::string submitted = smtp->messages().back().data;
    const auto notices = provider->takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0],
                HasSubstr("was sent, but the server of " + server->user() + " refused its copy"));
    EXPECT_THAT(notices[0], HasSubstr("next time it starts"));
    EXPECT_THAT(provider->takeNotices(), IsEmpty());
    // Not tried again in this run.
    const auto appends = sentCount("APPEND");
    provider->listLabels();
    EXPECT_EQ(sentCount("APPEND"), appends);
    provider.reset();

    EXPECT_THAT(server->uids("Sent"), IsEmpty());
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_all);
    auto next = sender();
    next->inboxUnreadCount();
    const auto uids = server->uids("Sent");
    ASSERT_EQ(uids.size(), 1u);
    expectFiledAsSubmitted(*next, uids[0], submitted);
    EXPECT_THAT(next->takeNotices(), IsEmpty());
}

// The index of the held copies is damaged while two copies wait (garbage
// written over it; emptied). The next start, with the server still away,
// holds a third; once the server is back, each of the three is filed exactly
// once, as it went out, and nothing is left to file.
TEST_F(SendingTest, ADamagedIndexHidesNoHeldCopy) {
    struct Row {
        const char* name;
        std::string contents;
    };
    const std::vector<Row> rows = {{"garbage", std::string(500, '\x7e')}, {"empty", ""}};
    LoopbackProxy proxy(server->tlsPort());
    const auto index =
        cacheDir.path() / "account" / "held" / MailCache::fileName("held:imap-sent-copies");
    std::size_t filedBefore = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        proxy.set(LoopbackProxy::Mode::refuse);
        std::vector<std::string> subjects;
        for (int i = 1; i <= 3; ++i) {
            subjects.push_back(std::string(row.name) + " " + std::to_string(i));
        }
        {
            auto provider = sender("127.0.0.1", proxy.port());
            provider->send(message(subjects[0]), std::nullopt);
            provider->send(message(subjects[1]), std::nullopt);
            ASSERT_EQ(provider->unfiledSentCopies(), 2);
        }
        ASSERT_TRUE(std::filesystem::is_regular_file(index));
        std::ofstream(index, std::ios::binary | std::ios::trunc) << row.contents;

        auto provider = sender("127.0.0.1", proxy.port());
        provider->send(message(subjects[2]), std::nullopt);
        EXPECT_EQ(provider->unfiledSentCopies(), 3);
        EXPECT_EQ(provider->sentCopiesOnlyInMemory(), 0) << "the index names all three again";
        ASSERT_TRUE(smtp->waitForMessages(filedBefore + 3));

        proxy.set(LoopbackProxy::Mode::forward);
        provider->inboxUnreadCount();
        const auto uids = server->uids("Sent");
        ASSERT_EQ(uids.size(), filedBefore + 3);
        const auto arrived = smtp->messages();
        for (const auto& subject : subjects) {
            SCOPED_TRACE(subject);
            const auto submitted =
                std::find_if(arrived.begin(), arrived.end(), [&](const auto& message) {
                    return message.data.find("Subject: " + subject + "\r\n") != std::string::npos;
                });
            ASSERT_NE(submitted, arrived.end());
            int copies = 0;
            for (std::size_t i = filedBefore; i < uids.size(); ++i) {
                if (sentCopy(uids[i]).find("Subject: " + subject) != std::string::npos) {
                    ++copies;
                    expectFiledAsSubmitted(*provider, uids[i], submitted->data);
                }
            }
            EXPECT_EQ(copies, 1);
        }
        EXPECT_EQ(provider->unfiledSentCopies(), 0);
        provider.reset();
        sender("127.0.0.1", proxy.port())->inboxUnreadCount();
        EXPECT_EQ(server->uids("Sent").size(), filedBefore + 3) << "nothing is left to file";
        filedBefore += 3;
    }
}

} // namespace
} // namespace qp
