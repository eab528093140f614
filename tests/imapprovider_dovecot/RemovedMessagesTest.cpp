// What the app itself removes from a mailbox (a replaced or sent draft, a
// message moved away or deleted for good) leaves no cached copy behind: no
// raw message in the encrypted cache, no summary in the snapshot. What the
// server did not confirm keeps both.
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"
#include "support/SMTPTestServer.hpp"

#include <functional>
#include <gmock/gmock.h>

namespace qp {
namespace {

using test::ProviderTest;
using test::SMTPTestServer;
using ::testing::IsEmpty;

const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);
const MailboxRef drafts = MailboxRef::system(Mailbox::drafts);

class RemovedMessagesTest : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        SMTPTestServer::Options smtpOptions;
        smtpOptions.passwords[server->user()] = server->password();
        smtp = std::make_unique<SMTPTestServer>(smtpOptions, &test::providerCertificates());
    }

    // A provider that sends through the test's SMTP server.
    std::unique_ptr<IMAPProvider> sender() {
        ServerSettings s = settings();
        s.smtpPort = smtp->tlsPort();
        return makeProvider(s);
    }

    OutgoingMessage draft(const std::string& subject) {
        OutgoingMessage m;
        m.from = EmailAddress("Alice", server->user());
        m.to = {EmailAddress(std::nullopt, "a@example.test")};
        m.subject = subject;
        m.body = "Hello there.";
        return m;
    }

    // The only message of a mailbox, listed.
    static std::string onlyID(IMAPProvider& provider, const MailboxRef& ref) {
        const auto page = provider.listMessages(ref, std::nullopt, 0, 25, false);
        EXPECT_EQ(page.messages.size(), 1u);
        return page.messages.empty() ? std::string() : page.messages[0].id;
    }

    // Whether the cache holds the raw message (under the mailbox's
    // UIDVALIDITY as listed) and the provider's snapshot its summary.
    struct Cached {
        bool raw = false;
        bool summary = false;
    };
    Cached cachedCopies(IMAPProvider& provider, const MailboxRef& ref, const std::string& id,
                        std::int64_t uidValidity) {
        const auto colon = id.find(':');
        const std::int64_t uid = std::stoll(id.substr(0, colon));
        const std::string mailbox = id.substr(colon + 1);
        Cached found;
        found.raw = cache->message(IMAPProvider::cacheKey(uidValidity, uid, mailbox)).has_value();
        const auto stored = provider.cachedPage(ref, std::nullopt, 0, 100);
        for (const auto& message : stored ? stored->messages : std::vector<MessageSummary>{}) {
            found.summary = found.summary || message.id == id;
        }
        return found;
    }
    std::int64_t uidValidity(const std::string& mailbox) {
        return snapshot().at(mailbox).uidValidity;
    }

    std::unique_ptr<SMTPTestServer> smtp;
};

// Saved, opened, replaced by a second version that is opened too, then sent
// in place of it: neither version stays in the cache.
TEST_F(RemovedMessagesTest, ReplacedAndSentDraftsLeaveNoCachedCopy) {
    auto provider = sender();
    provider->saveDraft(draft("First version"), std::nullopt);
    const std::string first = onlyID(*provider, drafts);
    ASSERT_FALSE(first.empty());
    provider->rawMessage(first);
    const std::int64_t validity = uidValidity("Drafts");
    EXPECT_TRUE(cachedCopies(*provider, drafts, first, validity).raw);
    EXPECT_TRUE(cachedCopies(*provider, drafts, first, validity).summary);

    provider->saveDraft(draft("Second version"), first);
    EXPECT_FALSE(cachedCopies(*provider, drafts, first, validity).raw);
    EXPECT_FALSE(cachedCopies(*provider, drafts, first, validity).summary);
    const std::string second = onlyID(*provider, drafts);
    ASSERT_FALSE(second.empty());
    ASSERT_NE(second, first);
    provider->rawMessage(second);
    EXPECT_TRUE(cachedCopies(*provider, drafts, second, validity).raw);

    provider->send(draft("Second version"), second);
    ASSERT_TRUE(smtp->waitForMessages(1));
    EXPECT_THAT(server->uids("Drafts"), IsEmpty());
    for (const auto& id : {first, second}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(cachedCopies(*provider, drafts, id, validity).raw);
        EXPECT_FALSE(cachedCopies(*provider, drafts, id, validity).summary);
    }
}

// Every way the app removes a message from a mailbox drops its cached copies
// once the server confirmed it; a refusal or an unreachable server drops
// nothing.
TEST_F(RemovedMessagesTest, OnlyConfirmedRemovalsDropCachedCopies) {
    struct Case {
        const char* name;
        std::function<void(IMAPProvider&, const std::string& id)> act;
        bool confirmed;
    };
    const std::vector<Case> cases = {
        {"moved to Trash", [](IMAPProvider& p, const std::string& id) { p.trash({id}); }, true},
        {"archived", [](IMAPProvider& p, const std::string& id) { p.archive({id}); }, true},
        {"deleted for good", [](IMAPProvider& p, const std::string& id) { p.expunge(id); }, true},
        {"moved to a folder the server lacks",
         [](IMAPProvider& p, const std::string& id) {
             EXPECT_THROW(p.moveToLabel({id}, MailLabel{"Nowhere", "Nowhere"}), MailError);
         },
         false},
    };
    appendNumbered("INBOX", static_cast<int>(cases.size()) + 1);
    auto provider = makeProvider();
    const auto page = provider->listMessages(inbox, std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), cases.size() + 1);
    for (const auto& message : page.messages) {
        provider->rawMessage(message.id);
    }
    const std::int64_t validity = uidValidity("INBOX");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string id = page.messages[i].id;
        ASSERT_TRUE(cachedCopies(*provider, inbox, id, validity).raw);
        cases[i].act(*provider, id);
        const auto left = cachedCopies(*provider, inbox, id, validity);
        EXPECT_EQ(left.raw, !cases[i].confirmed);
        EXPECT_EQ(left.summary, !cases[i].confirmed);
    }

    // The server is gone before it could delete the last one.
    const std::string last = page.messages.back().id;
    server.reset();
    EXPECT_ANY_THROW(provider->expunge(last));
    EXPECT_TRUE(cachedCopies(*provider, inbox, last, validity).raw);
    EXPECT_TRUE(cachedCopies(*provider, inbox, last, validity).summary);
}

} // namespace
} // namespace qp
