/*
 * Tests EmailAddress display and JSON, MessageSummary JSON, equality and sort keys, and attachment
 * sizes and copies. The EmailAddress constructor trims both parts and turns a blank name into no
 * name, while fromJson keeps strings exactly as stored. MessageSummary::fromJson requires every
 * key except from and ignores unknown keys.
 */
#include "model/MessageSummary.hpp"

#include "model/OutgoingMessage.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(EmailAddress, TrimsAndDropsEmptyNames) {
    const EmailAddress blank(" \n", " me@example.com\n");
    EXPECT_FALSE(blank.name);
    EXPECT_EQ(blank.address, "me@example.com");
    const EmailAddress named("\tAda Lovelace ", "ada@example.com");
    EXPECT_EQ(named.name, "Ada Lovelace");
    EXPECT_EQ(EmailAddress(std::nullopt, "x"), EmailAddress("", "x"));
    EXPECT_NE(EmailAddress("X", "x"), EmailAddress(std::nullopt, "x"));
    EXPECT_NE(EmailAddress("X", "x"), EmailAddress("X", "X"));
}

TEST(EmailAddress, Displays) {
    struct Case {
        std::optional<std::string> name;
        std::string address;
        std::string full;
        std::string shortText;
        std::string editable;
    };
    // Without a name, shortDisplay is the part before the at sign, as in "ada". An address that
    // starts with an at sign gives the text after it, and "@@" stays whole. editableDisplay leaves
    // a plain name bare but quotes a name that holds a comma, quote, backslash, colon, semicolon,
    // at sign or parentheses, with a backslash before each quote and backslash.
    const Case cases[] = {
        {std::nullopt, "ada@example.com", "ada@example.com", "ada", "ada@example.com"},
        {"Ada", "ada@example.com", "Ada <ada@example.com>", "Ada", "Ada <ada@example.com>"},
        // Shown as it is, but written for editing so that it parses back to one address.
        {"Lovelace, Ada", "ada@example.com", "Lovelace, Ada <ada@example.com>", "Lovelace, Ada",
         "\"Lovelace, Ada\" <ada@example.com>"},
        {"Ada \"Countess\"", "a@x", "Ada \"Countess\" <a@x>", "Ada \"Countess\"",
         "\"Ada \\\"Countess\\\"\" <a@x>"},
        {"boss@bank.example", "evil@x", "boss@bank.example <evil@x>", "boss@bank.example",
         "\"boss@bank.example\" <evil@x>"},
        {"a\\b (c)", "a@x", "a\\b (c) <a@x>", "a\\b (c)", "\"a\\\\b (c)\" <a@x>"},
        {"Team: all;", "t@x", "Team: all; <t@x>", "Team: all;", "\"Team: all;\" <t@x>"},
        {std::nullopt, "@example.com", "@example.com", "example.com", "@example.com"},
        {std::nullopt, "", "", "", ""},
        {std::nullopt, "@@", "@@", "@@", "@@"},
    };
    for (const auto& c : cases) {
        const EmailAddress address(c.name, c.address);
        EXPECT_EQ(address.fullDisplay(), c.full);
        EXPECT_EQ(address.shortDisplay(), c.shortText);
        EXPECT_EQ(address.editableDisplay(), c.editable);
    }
}

TEST(EmailAddressJson, KeepsStringsAsStored) {
    EXPECT_EQ(EmailAddress(std::nullopt, "a@b").toJson().dump(), R"({"address":"a@b"})");
    // Unlike the constructor, fromJson neither trims nor drops a blank name, so " " survives as a
    // name.
    const auto decoded = EmailAddress::fromJson(json::parse(R"({"name":" ","address":" a@b "})"));
    EXPECT_EQ(decoded.name, " ");
    EXPECT_EQ(decoded.address, " a@b ");
    // A null name reads as absent, and a missing address throws.
    EXPECT_FALSE(EmailAddress::fromJson(json::parse(R"({"name":null,"address":"a"})")).name);
    EXPECT_THROW(EmailAddress::fromJson(json::parse(R"({"name":"n"})")), JsonDecodeError);
}

// isStarred and hasAttachments are left at their defaults, which the golden form shows as false.
MessageSummary sample() {
    MessageSummary s;
    s.id = "42:INBOX";
    s.accountID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    s.from = EmailAddress("Ada", "ada@example.com");
    s.to = {EmailAddress(std::nullopt, "b@example.com")};
    s.subject = "Hello";
    s.snippet = "Hi there";
    s.date = Date{123456.789};
    s.isRead = true;
    s.size = 2048;
    s.mailbox = "Inbox";
    s.labelIDs = {"L1", "L2"};
    return s;
}

TEST(MessageSummaryJson, GoldenFormAndRoundTrip) {
    const auto s = sample();
    EXPECT_EQ(
        s.toJson().dump(),
        R"({"id":"42:INBOX","accountID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
        R"("from":{"name":"Ada","address":"ada@example.com"},"to":[{"address":"b@example.com"}],)"
        R"("subject":"Hello","snippet":"Hi there","date":123456.789,"isRead":true,)"
        R"("isStarred":false,"hasAttachments":false,"size":2048,"mailbox":"Inbox",)"
        R"("labelIDs":["L1","L2"]})");
    EXPECT_EQ(MessageSummary::fromJson(json::parse(s.toJson().dump())), s);

    auto noSender = s;
    noSender.from.reset();
    noSender.to.clear();
    noSender.labelIDs.clear();
    // from is left out when absent, but the empty to and labelIDs arrays are still written.
    const auto json = noSender.toJson();
    EXPECT_FALSE(json.contains("from"));
    EXPECT_TRUE(json.at("to").is_array());
    EXPECT_EQ(MessageSummary::fromJson(json), noSender);
}

TEST(MessageSummaryJson, FractionsOfASecondSurvive) {
    auto s = sample();
    // A large date with nine fractional digits must read back as exactly the same double, so date
    // is written with enough digits to restore it.
    s.date = Date{7.0e8 + 0.123456789};
    EXPECT_EQ(MessageSummary::fromJson(json::parse(s.toJson().dump())).date, s.date);
}

TEST(MessageSummaryJson, MissingOrMistypedKeysFail) {
    const auto good = sample().toJson();
    // Every listed key is required; from is absent from the list because it is optional.
    for (const char* key : {"id", "accountID", "to", "subject", "snippet", "date", "isRead",
                            "isStarred", "hasAttachments", "size", "mailbox", "labelIDs"}) {
        auto json = good;
        json.erase(key);
        EXPECT_THROW(MessageSummary::fromJson(json), JsonDecodeError) << key;
    }
    auto wrong = good;
    wrong["isRead"] = 1;
    EXPECT_THROW(MessageSummary::fromJson(wrong), JsonDecodeError);
    wrong = good;
    wrong["to"] = Json::array({Json::object({{"name", "x"}})});
    EXPECT_THROW(MessageSummary::fromJson(wrong), JsonDecodeError);
    wrong = good;
    wrong["labelIDs"] = Json::array({1});
    EXPECT_THROW(MessageSummary::fromJson(wrong), JsonDecodeError);
    auto extra = good;
    extra["threadHint"] = "ignored";
    EXPECT_EQ(MessageSummary::fromJson(extra), sample());
}

TEST(MessageSummary, EqualityAndSortKeys) {
    auto a = sample();
    auto b = a;
    b.isRead = false;
    EXPECT_NE(a, b);
    // isRead gives an unread key of 1 and unread gives 0, while a set star or attachment gives 0.
    // Sorting these keys in ascending order therefore puts unread, starred and attachment-bearing
    // messages first.
    EXPECT_EQ(a.unreadSortKey(), 1);
    EXPECT_EQ(b.unreadSortKey(), 0);
    EXPECT_EQ(a.starredSortKey(), 1);
    EXPECT_EQ(a.attachmentSortKey(), 1);
    b.isStarred = b.hasAttachments = true;
    EXPECT_EQ(b.starredSortKey(), 0);
    EXPECT_EQ(b.attachmentSortKey(), 0);

    // senderSortKey is the lower-cased name when there is one, otherwise the lower-cased part of
    // the address before the at sign, and empty when from is absent.
    EXPECT_EQ(a.senderSortKey(), "ada");
    a.from = EmailAddress(std::nullopt, "Zoe.Smith@Example.com");
    EXPECT_EQ(a.senderSortKey(), "zoe.smith");
    a.from = EmailAddress("\xC3\x89mile", "e@x");
    EXPECT_EQ(a.senderSortKey(), "\xC3\xA9mile");
    a.from.reset();
    EXPECT_EQ(a.senderSortKey(), "");
}

TEST(Attachments, SizesAndOutgoingCopies) {
    MailAttachment received{3, "a.pdf", "application/pdf", "<x@y>", true, "%PDF"};
    // size is the byte count of data; a default attachment has size 0.
    EXPECT_EQ(received.size(), 4);
    EXPECT_EQ(MailAttachment{}.size(), 0);
    // Each copy made from a received attachment gets a fresh id, so two copies of the same
    // attachment differ.
    const OutgoingAttachment copy(received);
    const OutgoingAttachment second(received);
    EXPECT_EQ(copy.filename, "a.pdf");
    EXPECT_EQ(copy.mimeType, "application/pdf");
    EXPECT_EQ(copy.data, "%PDF");
    EXPECT_NE(copy.id, second.id);
}

} // namespace
} // namespace qp
