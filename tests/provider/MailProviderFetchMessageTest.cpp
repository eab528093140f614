/*
 * Tests MailProvider's fetchMessage with a provider that can only return raw message source. Every
 * other operation throws std::logic_error, so a passing test shows fetchMessage gets its result
 * from rawMessage alone and parses what that returns into a ParsedMessage. The three tests cover a
 * MIME-encoded subject, bytes that form no message at all, and a MailError raised by rawMessage.
 */
#include "model/MailError.hpp"
#include "provider/MailProvider.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// A provider whose only working operation is rawMessage.
class RawOnlyProvider : public MailProvider {
public:
    // The raw function stands in for the server: each test decides what it returns or throws for
    // an id.
    explicit RawOnlyProvider(std::function<std::string(const std::string&)> raw)
        : account_(UUID::random(), ProviderKind::imap, "me@example.com", std::nullopt,
                   std::nullopt),
          raw_(std::move(raw)) {}

    const Account& account() const override { return account_; }
    std::string rawMessage(const std::string& id) override { return raw_(id); }

    MessagePage listMessages(const MailboxRef&, const std::optional<std::string>&, std::int64_t,
                             std::int64_t, bool) override {
        throw std::logic_error("unused");
    }
    std::int64_t lastPageOffset(const MailboxRef&, const std::optional<std::string>&,
                                std::int64_t) override {
        throw std::logic_error("unused");
    }
    std::vector<MailLabel> listLabels() override { throw std::logic_error("unused"); }
    void setRead(bool, const std::vector<std::string>&) override { unused(); }
    void setStarred(bool, const std::vector<std::string>&) override { unused(); }
    void archive(const std::vector<std::string>&) override { unused(); }
    void trash(const std::vector<std::string>&) override { unused(); }
    void moveToInbox(const std::vector<std::string>&) override { unused(); }
    void markSpam(const std::vector<std::string>&) override { unused(); }
    void moveToLabel(const std::vector<std::string>&, const MailLabel&) override { unused(); }
    void send(const OutgoingMessage&, const std::optional<std::string>&) override { unused(); }
    void saveDraft(const OutgoingMessage&, const std::optional<std::string>&) override { unused(); }
    std::int64_t inboxUnreadCount() override { throw std::logic_error("unused"); }
    std::map<std::string, std::int64_t> sidebarCounts(const std::vector<MailLabel>&) override {
        throw std::logic_error("unused");
    }
    MailLabel createLabel(const std::string&) override { throw std::logic_error("unused"); }
    MailLabel renameLabel(const MailLabel&, const std::string&) override {
        throw std::logic_error("unused");
    }
    void deleteLabel(const MailLabel&) override { unused(); }

private:
    // Being noreturn lets the void overrides share one throwing helper.
    [[noreturn]] static void unused() { throw std::logic_error("unused"); }
    Account account_;
    std::function<std::string(const std::string&)> raw_;
};

TEST(MailProviderFetchMessage, ParsesTheRawSource) {
    std::string asked;
    RawOnlyProvider provider([&](const std::string& id) {
        asked = id;
        return std::string("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nFrom: a@example.org\r\n\r\nhi");
    });
    // The id reaches rawMessage exactly as given.
    const ParsedMessage message = provider.fetchMessage("7:INBOX");
    EXPECT_EQ(asked, "7:INBOX");
    // The encoded-word subject comes back decoded to UTF-8. The literal is split so that "e" isn't
    // read as another hex digit of the escape before it.
    EXPECT_EQ(message.subject(), "Gr\xC3\xBC\xC3\x9F"
                                 "e");
    EXPECT_EQ(message.textBody, "hi");
}

TEST(MailProviderFetchMessage, BytesThatAreNoMessageStillParse) {
    RawOnlyProvider provider(
        [](const std::string&) { return std::string("\x00\xFF garbage", 10); });
    const ParsedMessage message = provider.fetchMessage("1");
    // Parsing such bytes neither throws nor finds attachments.
    EXPECT_TRUE(message.attachments.empty());
}

TEST(MailProviderFetchMessage, RawMessageFailuresPassThroughUnchanged) {
    RawOnlyProvider provider(
        [](const std::string&) -> std::string { throw MailError::notSignedIn(); });
    EXPECT_THROW(provider.fetchMessage("1"), MailError);
    try {
        // Called again to inspect the error, which EXPECT_THROW does not expose; its kind must be
        // notSignedIn's, not that of a wrapping error.
        provider.fetchMessage("1");
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::notSignedIn().kind());
    }
}

} // namespace
} // namespace qp
