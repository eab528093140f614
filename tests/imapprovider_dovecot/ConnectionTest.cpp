/*
 * Tests of how the provider uses its one IMAP connection. The connection serves waiting operations
 * in order, and a kicked session is reopened and the operation run again. An APPEND whose link
 * breaks is sent again only if the message itself was not sent. verify checks IMAP and then SMTP,
 * and a refused password stops further sign-ins until allowSignInAgain is called. TestTransport
 * wraps the fixture's recording transport. It can hold the first write matching a Gate's pattern
 * until the test releases it. A breakAfter predicate can also make every read after a chosen write
 * fail as if the server had closed the link.
 */
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"
#include "support/SMTPTestServer.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <gmock/gmock.h>
#include <thread>

namespace qp {
namespace {

using test::ProviderTest;
using namespace std::chrono_literals;

const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);

// Holds the first write that contains `pattern` until opened.
struct Gate {
    // Guards reached and open, which the test thread and the transport's writing thread share.
    std::mutex lock;
    std::condition_variable changed;
    std::string pattern;
    bool reached = false;
    bool open = false;

    bool waitReached() {
        std::unique_lock hold(lock);
        // Returns false if no matching write arrives within 20 seconds.
        return changed.wait_for(hold, 20s, [&] { return reached; });
    }
    void release() {
        {
            // Open is set under the lock and the notify comes after the lock is dropped. The
            // waiting writer then sees open when it wakes.
            const std::lock_guard hold(lock);
            open = true;
        }
        changed.notify_all();
    }
};

// Passes everything on; can hold a write at a gate, or lose the link right
// after a chosen write (every later read fails as a closed connection).
class TestTransport final : public MailTransport {
public:
    TestTransport(std::shared_ptr<MailTransport> inner, Gate* gate,
                  std::function<bool(std::string_view)> breakAfter)
        : inner_(std::move(inner)), gate_(gate), breakAfter_(std::move(breakAfter)) {}

    void write(std::string_view bytes) override {
        // Only the first matching write is held; once reached is set, later matching writes pass
        // straight through. The bytes go to the server only after the gate opens, so while held
        // the server sees nothing.
        if (gate_ && bytes.find(gate_->pattern) != std::string_view::npos) {
            std::unique_lock hold(gate_->lock);
            if (!gate_->reached) {
                gate_->reached = true;
                gate_->changed.notify_all();
                gate_->changed.wait(hold, [&] { return gate_->open; });
            }
        }
        inner_->write(bytes);
        // The predicate is checked after the write, so those bytes did reach the server before the
        // link counts as lost.
        if (breakAfter_ && breakAfter_(bytes)) {
            broken_ = true;
        }
    }
    std::string read() override {
        // Once broken, each read closes the inner transport and throws the same protocol error a
        // closed connection gives.
        if (broken_) {
            inner_->close();
            throw MailError::protocolError("The server closed the connection.");
        }
        return inner_->read();
    }
    void startTLS() override { inner_->startTLS(); }
    void close() noexcept override { inner_->close(); }

private:
    std::shared_ptr<MailTransport> inner_;
    Gate* gate_;
    std::function<bool(std::string_view)> breakAfter_;
    bool broken_ = false;
};

class ConnectionTest : public ProviderTest {
protected:
    // A provider whose connections pass through TestTransport; breakAfter
    // applies to the first connection only.
    std::unique_ptr<IMAPProvider> gatedProvider(Gate* gate,
                                                std::function<bool(std::string_view)> breakAfter) {
        // The factory is copied into the provider; the shared counter lets every copy know which
        // connection is the first. Only that one gets breakAfter, so a reconnect works normally.
        // The gate is passed to every connection but holds just one write in all.
        auto recording = recordingFactory();
        auto opened = std::make_shared<int>(0);
        MailTransportFactory factory = [=](const std::string& host, int port,
                                           bool tls) -> std::shared_ptr<MailTransport> {
            const bool first = (*opened)++ == 0;
            return std::make_shared<TestTransport>(recording(host, port, tls), gate,
                                                   first ? breakAfter : nullptr);
        };
        return std::make_unique<IMAPProvider>(
            account(settings()), MailAuth::password(server->password()), cache, factory);
    }

    std::ptrdiff_t indexOf(const std::string& prefix) {
        const auto lines = sent();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // rfind at position 0 tests whether the line starts with prefix. The result is the
            // index of the first such line, or -1.
            if (lines[i].rfind(prefix, 0) == 0) {
                return static_cast<std::ptrdiff_t>(i);
            }
        }
        return -1;
    }

    // Sign-in commands sent so far, on every connection.
    std::size_t signIns() { return sentCount("AUTHENTICATE") + sentCount("LOGIN"); }

    // Kicks the user's sessions and waits until the server has let them go.
    void kickAndWait() {
        server->kick();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // doveadm who still lists the user while any session is alive. The loop polls until
            // the name is gone or 20 seconds pass.
            if (server->doveadm({"who", server->user()}).find(server->user()) ==
                std::string::npos) {
                return;
            }
            std::this_thread::yield();
        }
        // FAIL returns only from this helper; the test goes on after it.
        FAIL() << "the session outlived the kick";
    }
};

TEST_F(ConnectionTest, WaitingOperationsAreServedInArrivalOrder) {
    appendNumbered("INBOX", 3);
    Gate gate;
    gate.pattern = "UID SEARCH";
    auto provider = gatedProvider(&gate, nullptr);
    MessagePage page;
    // The listing holds the connection and is stopped at its UID SEARCH write.
    std::thread first([&] { page = provider->listMessages(inbox, std::nullopt, 0, 25, false); });
    ASSERT_TRUE(gate.waitReached());
    const std::size_t linesWhileHeld = sent().size();

    std::int64_t unread = -1;
    std::thread second([&] { unread = provider->inboxUnreadCount(); });
    // Waiting until the provider counts the second request makes sure the third arrives after it.
    while (provider->connectionRequests() < 2) {
        std::this_thread::yield();
    }
    std::thread third([&] { provider->createLabel("Later"); });
    while (provider->connectionRequests() < 3) {
        std::this_thread::yield();
    }
    // Neither waiting operation has sent anything.
    EXPECT_EQ(sent().size(), linesWhileHeld);
    gate.release();
    first.join();
    second.join();
    third.join();

    EXPECT_EQ(page.messages.size(), 3u);
    EXPECT_EQ(unread, 3);
    // The commands are sent in arrival order: the listing's fetch, then the unread count's STATUS,
    // then the CREATE, all on one connection.
    EXPECT_LT(indexOf("UID FETCH"), indexOf("STATUS \"INBOX\""));
    EXPECT_LT(indexOf("STATUS \"INBOX\""), indexOf("CREATE \"Later\""));
    EXPECT_EQ(connectionCount(), 1u);
}

TEST_F(ConnectionTest, AKickedConnectionIsReopenedAndTheOperationRunsAgain) {
    appendNumbered("INBOX", 3);
    Gate gate;
    gate.pattern = "UID FETCH";
    auto provider = gatedProvider(&gate, nullptr);
    MessagePage page;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            page = provider->listMessages(inbox, std::nullopt, 0, 25, false);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(gate.waitReached());
    // The session is dropped while the fetch is held, so the released write meets a dead
    // connection. The provider reconnects and runs the listing again without an error.
    kickAndWait();
    gate.release();
    worker.join();
    ASSERT_FALSE(failure);
    EXPECT_EQ(page.messages.size(), 3u);
    EXPECT_EQ(connectionCount(), 2u);

    // Idle between operations, the next kick is met the same way.
    kickAndWait();
    EXPECT_EQ(provider->inboxUnreadCount(), 3);
    EXPECT_EQ(connectionCount(), 3u);
    // And the connection is kept for the operation after that.
    provider->inboxUnreadCount();
    EXPECT_EQ(connectionCount(), 3u);
}

TEST_F(ConnectionTest, ARefusedCommandKeepsTheConnection) {
    appendNumbered("INBOX", 1);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    try {
        provider->moveToLabel({"1:INBOX"}, MailLabel{"Nowhere", "Nowhere"});
        FAIL() << "no error";
    } catch (const MailError& error) {
        // The server refuses the move to a missing mailbox. That is a protocol error, not a lost
        // link, so the next call reuses the same connection.
        EXPECT_EQ(error.kind(), MailError::Kind::protocolError);
    }
    EXPECT_EQ(provider->inboxUnreadCount(), 1);
    EXPECT_EQ(connectionCount(), 1u);
}

TEST_F(ConnectionTest, AnAppendWhoseLinkDiesAfterItWasSentIsNotRepeated) {
    // The write after the APPEND line carries the message and the line end.
    auto appendSeen = std::make_shared<bool>(false);
    // True for every write after the one holding " APPEND ", that is once the message and the line
    // end were sent. The server has stored the draft by then.
    auto provider = gatedProvider(nullptr, [appendSeen](std::string_view bytes) {
        if (*appendSeen) {
            return true;
        }
        *appendSeen = bytes.find(" APPEND ") != std::string_view::npos;
        return false;
    });
    OutgoingMessage draft;
    draft.from = EmailAddress(std::nullopt, "alice@example.test");
    draft.subject = "Once only";
    draft.body = "Hello";
    try {
        provider->saveDraft(draft, std::nullopt);
        FAIL() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "Mail protocol error: The server closed the connection.");
    }
    // The APPEND was not repeated, and the server holds exactly one draft.
    EXPECT_EQ(sentCount("APPEND"), 1u);
    EXPECT_EQ(server->uids("Drafts").size(), 1u);
    // The next operation connects anew.
    EXPECT_EQ(provider->inboxUnreadCount(), 0);
    EXPECT_EQ(connectionCount(), 2u);
}

TEST_F(ConnectionTest, AnAppendCutBeforeItsMessageIsSentAgain) {
    // The link breaks right after the APPEND line, before the message. The provider sends the
    // APPEND again on a new connection, and one draft results.
    auto provider = gatedProvider(nullptr, [](std::string_view bytes) {
        return bytes.find(" APPEND ") != std::string_view::npos;
    });
    OutgoingMessage draft;
    draft.from = EmailAddress(std::nullopt, "alice@example.test");
    draft.subject = "Retried";
    draft.body = "Hello";
    provider->saveDraft(draft, std::nullopt);
    EXPECT_EQ(sentCount("APPEND"), 2u);
    EXPECT_EQ(server->uids("Drafts").size(), 1u);
}

TEST_F(ConnectionTest, VerifyChecksIMAPThenSMTP) {
    // No SMTP server listens on port 0: the IMAP part passed, then SMTP fails.
    EXPECT_ANY_THROW(IMAPProvider::verify(settings(), server->password(), recordingFactory()));
    EXPECT_EQ(connectionCount(), 2u);
    try {
        IMAPProvider::verify(settings(), "wrong", recordingFactory());
        FAIL() << "no error";
    } catch (const MailError& error) {
        // A wrong IMAP password gives notSignedIn.
        EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
    }
}

TEST_F(ConnectionTest, ARefusedPasswordIsTriedAgainOnlyWhenAllowed) {
    appendNumbered("INBOX", 2);
    auto provider = makeProvider();
    EXPECT_EQ(provider->inboxUnreadCount(), 2);
    const std::string accepted = server->password();
    server->setPassword("changed on the server");
    // The changed password and the kick make the next operation reconnect and meet a refusal.
    kickAndWait();

    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    const Operation operations[] = {
        {"count",
         [&] {
             provider->inboxUnreadCount();
         }},
        {"listing",
         [&] {
             provider->listMessages(inbox, std::nullopt, 0, 25, true);
         }},
        {"folders",
         [&] {
             provider->listLabels();
         }},
        {"raw message",
         [&] {
             provider->rawMessage("1:INBOX");
         }},
        {"flag",
         [&] {
             provider->setRead(true, {"1:INBOX"});
         }},
    };
    // Each operation must throw notSignedIn. signIns must stay at expected after each one, so only
    // the first one in the loop may try to sign in.
    const auto refusedWithoutSignIn = [&](std::size_t expected) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            try {
                operation.run();
                ADD_FAILURE() << "no error";
            } catch (const MailError& error) {
                EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
            }
            EXPECT_EQ(signIns(), expected);
        }
    };
    // The first operation meets the lost connection and signs in once
    // more, refused; no operation after it tries.
    refusedWithoutSignIn(2);
    EXPECT_EQ(connectionCount(), 2u);

    // Allowed again: one refused try, then none.
    provider->allowSignInAgain();
    // allowSignInAgain permits exactly one more try, which is refused; the operations after it do
    // not try.
    refusedWithoutSignIn(3);
    EXPECT_EQ(connectionCount(), 3u);

    // The server takes the password again: still untried until allowed.
    server->setPassword(accepted);
    // Even though the password would now work, nothing is tried until allowSignInAgain is called.
    refusedWithoutSignIn(3);
    provider->allowSignInAgain();
    EXPECT_EQ(provider->inboxUnreadCount(), 2);
    EXPECT_EQ(provider->listMessages(inbox, std::nullopt, 0, 25, true).messages.size(), 2u);
    EXPECT_EQ(signIns(), 4u);
    EXPECT_EQ(connectionCount(), 4u);
}

TEST_F(ConnectionTest, VerifyNamesTheOutgoingServerWhenOnlyItRefuses) {
    test::SMTPTestServer::Options smtpOptions;
    // The SMTP test server accepts only the old password for this user.
    smtpOptions.passwords[server->user()] = "the old password";
    test::SMTPTestServer smtp(smtpOptions, &test::providerCertificates());
    ServerSettings s = settings();
    s.smtpPort = smtp.tlsPort();
    struct Case {
        const char* name;
        std::string password;
        std::string text;
    };
    const Case cases[] = {
        {"both refuse", "the old password", MailError::notSignedIn().what()},
        {"only the outgoing server refuses", server->password(),
         "The outgoing mail server 127.0.0.1 didn't accept the user name or password."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            IMAPProvider::verify(s, c.password, realFactory);
            ADD_FAILURE() << "no error";
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
            EXPECT_EQ(error.what(), c.text);
        }
    }
}

} // namespace
} // namespace qp
