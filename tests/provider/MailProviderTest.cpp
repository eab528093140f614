/*
 * Checks MailProvider's own logic against a strict gmock provider. It covers move dispatching to
 * the per-target operations, move refusals, the defaults for threads, tags, labels and new
 * messages, and the lastPageOffsetFor helper. Strict means any unexpected call fails the test, so
 * a refusal with no expectations set proves no operation was called. Each mock is built for one
 * ProviderKind, which decides the wording of some refusals.
 */
#include "provider/MailProvider.hpp"

#include "model/MailError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qp {
namespace {

using ::testing::_;
using Ids = std::vector<std::string>;

// Mocks every overridable operation; account() returns a fixed account of the given kind with a
// random id.
class MockProvider : public MailProvider {
public:
    explicit MockProvider(ProviderKind kind)
        : account_(UUID::random(), kind, "me@example.com", std::nullopt, std::nullopt) {}

    const Account& account() const override { return account_; }
    MOCK_METHOD(MessagePage, listMessages,
                (const MailboxRef&, const std::optional<std::string>&, std::int64_t, std::int64_t,
                 bool),
                (override));
    MOCK_METHOD(std::int64_t, lastPageOffset,
                (const MailboxRef&, const std::optional<std::string>&, std::int64_t), (override));
    MOCK_METHOD(std::vector<MailLabel>, listLabels, (), (override));
    MOCK_METHOD(std::string, rawMessage, (const std::string&), (override));
    MOCK_METHOD(void, setRead, (bool, const Ids&), (override));
    MOCK_METHOD(void, setStarred, (bool, const Ids&), (override));
    MOCK_METHOD(void, archive, (const Ids&), (override));
    MOCK_METHOD(void, trash, (const Ids&), (override));
    MOCK_METHOD(void, moveToInbox, (const Ids&), (override));
    MOCK_METHOD(void, markSpam, (const Ids&), (override));
    MOCK_METHOD(void, moveToLabel, (const Ids&, const MailLabel&), (override));
    MOCK_METHOD(void, send, (const OutgoingMessage&, const std::optional<std::string>&),
                (override));
    MOCK_METHOD(void, saveDraft, (const OutgoingMessage&, const std::optional<std::string>&),
                (override));
    MOCK_METHOD(std::int64_t, inboxUnreadCount, (), (override));
    MOCK_METHOD((std::map<std::string, std::int64_t>), sidebarCounts,
                (const std::vector<MailLabel>&), (override));
    MOCK_METHOD(MailLabel, createLabel, (const std::string&), (override));
    MOCK_METHOD(MailLabel, renameLabel, (const MailLabel&, const std::string&), (override));
    MOCK_METHOD(void, deleteLabel, (const MailLabel&), (override));

private:
    Account account_;
};

using Strict = ::testing::StrictMock<MockProvider>;

TEST(MailProviderMove, DispatchesEachMoveTarget) {
    const Ids ids{"1:INBOX", "2:INBOX"};
    Strict provider(ProviderKind::imap);
    ::testing::InSequence order;
    EXPECT_CALL(provider, moveToInbox(ids));
    EXPECT_CALL(provider, archive(ids));
    EXPECT_CALL(provider, markSpam(ids));
    EXPECT_CALL(provider, trash(ids));
    for (Mailbox box : mailbox::moveTargets) {
        provider.move(ids, box);
    }
}

TEST(MailProviderMove, RefusesMailboxesThatAreNoTargetsWithoutServerWork) {
    struct Case {
        ProviderKind kind;
        Mailbox box;
        const char* text;
    };
    // The refusal names the mailbox as each provider shows it, so Starred reads Flagged for
    // microsoft.
    const Case cases[] = {
        {ProviderKind::imap, Mailbox::drafts, "Messages can't be moved to Drafts."},
        {ProviderKind::google, Mailbox::starred, "Messages can't be moved to Starred."},
        {ProviderKind::microsoft, Mailbox::starred, "Messages can't be moved to Flagged."},
        {ProviderKind::imap, Mailbox::sent, "Messages can't be moved to Sent."},
    };
    for (const auto& c : cases) {
        Strict provider(c.kind); // any call would fail the test
        try {
            provider.move(Ids{"1"}, MailboxRef::system(c.box));
            // Reached only if move returned instead of throwing.
            ADD_FAILURE() << c.text;
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::unsupported);
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(MailProviderMove, LabelReferencesGoToTheLabelUnchanged) {
    Strict provider(ProviderKind::imap);
    const MailLabel label{"INBOX.Work", "Work/Now"};
    // An empty id list is still forwarded rather than skipped, and the label passes as given.
    EXPECT_CALL(provider, moveToLabel(Ids{}, label));
    provider.move(Ids{}, MailboxRef::label(label));
}

TEST(MailProviderMove, FailuresOfTheCalledOperationPassThrough) {
    Strict provider(ProviderKind::imap);
    EXPECT_CALL(provider, trash(_)).WillOnce(::testing::Throw(MailError::rateLimited()));
    // A plain Mailbox also works as the target, and the mock's rateLimited error must come out of
    // move.
    EXPECT_THROW(provider.move(Ids{"1"}, Mailbox::trash), MailError);
}

TEST(MailProviderDefaults, ThreadsTagsLabelsAndNewMessages) {
    Strict provider(ProviderKind::imap);
    // An IMAP provider has no thread ids and no tag-style labels, so setLabel below throws.
    EXPECT_FALSE(provider.threadID("1:INBOX"));
    EXPECT_FALSE(provider.labelsAreTags());
    try {
        provider.setLabel({"a", "a"}, true, {"1"});
        FAIL();
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(),
                     "Labels can't be added to messages in this account; use Move To.");
    }
    OutgoingMessage message;
    message.subject = "s";
    // New messages go to send and saveDraft with an empty optional for the second argument.
    EXPECT_CALL(provider, send(_, std::optional<std::string>()));
    EXPECT_CALL(provider, saveDraft(_, std::optional<std::string>()));
    provider.sendNew(message);
    provider.saveNewDraft(message);
}

TEST(MailProvider, LastPageOffset) {
    struct Case {
        std::int64_t count, limit, offset;
    };
    // The offset is where the last page starts: 26 items at 25 per page give 25, and 101 at 50
    // give 100. An exact 100 at 50 gives 50, not 100. A zero or negative limit, or no items, gives
    // 0.
    for (const auto& c : {Case{0, 25, 0}, Case{25, 25, 0}, Case{26, 25, 25}, Case{100, 50, 50},
                          Case{101, 50, 100}, Case{7, 0, 0}, Case{7, -1, 0}, Case{1, 1, 0}}) {
        EXPECT_EQ(lastPageOffsetFor(c.count, c.limit), c.offset) << c.count << "/" << c.limit;
    }
}

} // namespace
} // namespace qp
