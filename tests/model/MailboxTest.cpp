/*
 * Tests the system Mailbox cases, MailLabel paths, and MailboxRef, which holds either a system
 * mailbox or a label. Titles depend on the provider: google has its own names, while imap and
 * microsoft share the others. MailboxRef's JSON is an object with exactly one key, which names the
 * case and holds the payload under "_0".
 */
#include "model/MailboxRef.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Mailbox, TitlesDependOnTheKindOfAccount) {
    struct Case {
        Mailbox box;
        const char* google;
        const char* imap;
    };
    const Case cases[] = {
        {Mailbox::inbox, "Inbox", "Inbox"},        {Mailbox::starred, "Starred", "Flagged"},
        {Mailbox::sent, "Sent", "Sent"},           {Mailbox::drafts, "Drafts", "Drafts"},
        {Mailbox::archive, "All Mail", "Archive"}, {Mailbox::spam, "Spam", "Junk"},
        {Mailbox::trash, "Trash", "Trash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mailbox::title(c.box, ProviderKind::google), c.google);
        EXPECT_EQ(mailbox::title(c.box, ProviderKind::imap), c.imap);
        EXPECT_EQ(mailbox::title(c.box, ProviderKind::microsoft), c.imap);
        // rawValue and fromRaw round-trip for every case, but fromRaw does not accept a title such
        // as "Inbox".
        EXPECT_EQ(mailbox::fromRaw(mailbox::rawValue(c.box)), c.box);
    }
    EXPECT_FALSE(mailbox::fromRaw("Inbox"));
}

TEST(MailLabel, NameAndDepthFromThePath) {
    struct Case {
        const char* path;
        const char* name;
        std::int64_t depth;
    };
    // name is the last non-empty segment between slashes, and depth counts the non-empty segments
    // before it; "Work//Projects/" gives "Projects" at depth 1. A path with no non-empty segment,
    // such as "//", keeps the whole path as its name, at depth 0.
    const Case cases[] = {
        {"Work/Projects/2024", "2024", 2},
        {"Work//Projects/", "Projects", 1},
        {"Receipts", "Receipts", 0},
        {"", "", 0},
        {"/", "/", 0},
        {"//", "//", 0},
        {"/Top", "Top", 0},
    };
    for (const auto& c : cases) {
        const MailLabel label{"id", c.path};
        EXPECT_EQ(label.name(), c.name) << c.path;
        EXPECT_EQ(label.depth(), c.depth) << c.path;
    }
}

TEST(MailboxRef, KeysTitlesAndEquality) {
    const auto drafts = MailboxRef::system(Mailbox::drafts);
    EXPECT_EQ(drafts.key(), "system:drafts");
    EXPECT_EQ(drafts.systemMailbox(), Mailbox::drafts);
    EXPECT_EQ(drafts.title(ProviderKind::google), "Drafts");

    // key uses only the label id, so a and b share a key yet compare unequal because their paths
    // differ. title shows the last path segment.
    const auto a = MailboxRef::label({"Label_7", "Work/Clients"});
    const auto b = MailboxRef::label({"Label_7", "Work/Customers"});
    EXPECT_EQ(a.key(), "label:Label_7");
    EXPECT_EQ(a.key(), b.key());
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.systemMailbox());
    EXPECT_EQ(a.title(ProviderKind::imap), "Clients");
}

TEST(MailboxRefJson, GoldenFormsAndRoundTrip) {
    const auto inbox = MailboxRef::system(Mailbox::inbox);
    EXPECT_EQ(inbox.toJson().dump(), R"({"system":{"_0":"inbox"}})");
    const auto label = MailboxRef::label({"INBOX.Receipts", "Receipts"});
    EXPECT_EQ(label.toJson().dump(),
              R"({"label":{"_0":{"id":"INBOX.Receipts","path":"Receipts"}}})");
    EXPECT_EQ(MailboxRef::fromJson(inbox.toJson()), inbox);
    EXPECT_EQ(MailboxRef::fromJson(label.toJson()), label);
    // A further key that names no case is not counted.
    EXPECT_EQ(MailboxRef::fromJson(json::parse(R"({"system":{"_0":"trash"},"x":1})")),
              MailboxRef::system(Mailbox::trash));
}

TEST(MailboxRefJson, BadFormsFail) {
    // Two case keys and no keys at all both fail with the same fixed message.
    for (const char* text :
         {R"({"system":{"_0":"inbox"},"label":{"_0":{"id":"a","path":"a"}}})", R"({})"}) {
        try {
            MailboxRef::fromJson(json::parse(text));
            FAIL() << text;
        } catch (const JsonDecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // In order, these fail on a raw value in the wrong case, a missing "_0", a bare string
    // payload, a label without a path and a non-string id.
    for (const char* text :
         {R"({"system":{"_0":"Inbox"}})", R"({"system":{}})", R"({"system":"inbox"})",
          R"({"label":{"_0":{"id":"a"}}})", R"({"label":{"_0":{"id":1,"path":"a"}}})"}) {
        EXPECT_THROW(MailboxRef::fromJson(json::parse(text)), JsonDecodeError) << text;
    }
}

} // namespace
} // namespace qp
