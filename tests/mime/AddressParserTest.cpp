#include "mime/AddressParser.hpp"

#include "EmailAddressPrinter.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qp {
namespace {

EmailAddress named(const char* name, const char* address) {
    return EmailAddress(std::string(name), address);
}
EmailAddress bare(const char* address) {
    return EmailAddress(std::nullopt, address);
}

TEST(AddressParser, ParseOneForms) {
    struct Case {
        std::string text;
        std::optional<EmailAddress> expected;
    };
    const std::vector<Case> cases = {
        {"Ann Example <ann@example.com>", named("Ann Example", "ann@example.com")},
        {"  <ann@example.com>  \r\n", bare("ann@example.com")},
        {"\"Doe, John\" <john@example.com>", named("Doe, John", "john@example.com")},
        {R"("Say \"hi\" \n" <a@b>)", named(R"(Say "hi" \n)", "a@b")},
        {"\"\" <>", bare("")},
        {"a@b (Ann)", named("Ann", "a@b")},
        {"a@b (Ann (nested))", named("Ann (nested)", "a@b")},
        {"ann@example.com", bare("ann@example.com")},
        {"no address here", std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        // The last "<" and the last ">" decide; text after ">" is ignored.
        {"A <x> <a@b> trailing", named("A <x>", "a@b")},
        // ">" before "<": not angle form; no "@", no comment: nothing.
        {"x > y <", std::nullopt},
        {"x@y > z <", bare("x@y > z <")},
        // A lone quote is not unquoted.
        {"\" <a@b>", named("\"", "a@b")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressParser::parseOne(c.text), c.expected) << c.text;
    }
}

TEST(AddressParser, ParseListSplitsOnlyAtTopLevelCommas) {
    struct Case {
        std::string text;
        std::vector<EmailAddress> expected;
    };
    const std::vector<Case> cases = {
        {"a@x, B <b@x>,c@x (C)", {bare("a@x"), named("B", "b@x"), named("C", "c@x")}},
        {"\"Doe, John\" <j@x>, k@x", {named("Doe, John", "j@x"), bare("k@x")}},
        {"Odd <a,b@x>, c@x", {named("Odd", "a,b@x"), bare("c@x")}},
        {"", {}},
        {",,a@x,, junk ,", {bare("a@x")}},
        // An unbalanced ">" does not push the depth below zero.
        {"a@x>, b@x", {bare("a@x>"), bare("b@x")}},
        // Groups are not recognised: the name and ";" stay in the pieces.
        {"Team: a@x, b@x;", {bare("Team: a@x"), bare("b@x;")}},
        {"undisclosed-recipients:;", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressParser::parseList(c.text), c.expected) << c.text;
    }
}

// The pieces as typed, addresses or not, split exactly where parseList splits.
TEST(AddressParser, SplitListKeepsEveryPieceTyped) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"bob@example.org, Newbie, carol@example", {"bob@example.org", "Newbie", "carol@example"}},
        {"\"Doe, John\" <j@x>,\r\n\tk@x", {"\"Doe, John\" <j@x>", "k@x"}},
        {"Odd <a,b@x>, c@x", {"Odd <a,b@x>", "c@x"}},
        {",,a@x,, junk ,", {"a@x", "junk"}},
        {"", {}},
        {" \t, \n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressParser::splitList(c.text), c.expected) << c.text;
    }
}

TEST(AddressParser, ParseHeaderDecodesNamesAfterSplitting) {
    struct Case {
        std::string raw;
        std::vector<EmailAddress> expected;
    };
    const std::vector<Case> cases = {
        {"=?utf-8?q?J=C3=B6rg?= <j@x>, =?UTF-8?B?w6Q=?= <a@x>",
         {named("J\xC3\xB6rg", "j@x"), named("\xC3\xA4", "a@x")}},
        {"\"=?utf-8?q?Doe=2C_John?=\" <j@x>", {named("Doe, John", "j@x")}},
        {"j@x (=?utf-8?q?J=C3=B6rg?=)", {named("J\xC3\xB6rg", "j@x")}},
        // A name that decodes to a comma or brackets stays one name.
        {"=?utf-8?q?a=2C_b_=3Cc=40d=3E?= <e@x>", {named("a, b <c@d>", "e@x")}},
        // Raw specials inside an encoded word cannot forge or add an address.
        {"=?utf-8?q?boss@bank.example_<boss@bank.example>,?= <real@evil.example>",
         {named("boss@bank.example <boss@bank.example>,", "real@evil.example")}},
        {"<real@evil.example> =?utf-8?q?<boss@bank.example>?=", {bare("real@evil.example")}},
        {"=?utf-8?q?x,<boss@bank.example>?=", {}},
        {"=?utf-8?b?Ym9zc0BiYW5rLmV4YW1wbGU=?=", {}},
        // An unknown encoding is not decoded, so its text is ordinary text.
        {"=?utf-8?x?a,b?= <c@x>", {named("b?=", "c@x")}},
        // The decoder stops at a malformed word; so does the shielding.
        {"=?utf-8?q?broken <a@x>, b@x", {named("=?utf-8?q?broken", "a@x"), bare("b@x")}},
        // Addresses are never decoded (RFC 2047 section 5).
        {"Ann <=?utf-8?q?a?=@x>", {named("Ann", "=?utf-8?q?a?=@x")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressParser::parseHeader(c.raw), c.expected) << c.raw;
    }
}

} // namespace
} // namespace qp

namespace qp {
namespace {

TEST(AddressParser, QuotedPairsInNames) {
    struct Case {
        std::string text;
        std::vector<EmailAddress> expected;
    };
    const std::vector<Case> cases = {
        // An escaped quote neither ends the name nor lets its comma split the list.
        {R"("Ada \"Countess\", L." <a@x>, b@x)",
         {EmailAddress(std::string(R"(Ada "Countess", L.)"), "a@x"),
          EmailAddress(std::nullopt, "b@x")}},
        // A doubled backslash stands for one; a lone one (a Windows account) stays.
        {R"("a\\b" <a@x>)", {EmailAddress(std::string(R"(a\b)"), "a@x")}},
        {R"("DOMAIN\user" <u@x>)", {EmailAddress(std::string(R"(DOMAIN\user)"), "u@x")}},
        {R"("ends in \\" <e@x>, f@x)",
         {EmailAddress(std::string(R"(ends in \)"), "e@x"), EmailAddress(std::nullopt, "f@x")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressParser::parseList(c.text), c.expected) << c.text;
        EXPECT_EQ(AddressParser::parseHeader(c.text), c.expected) << c.text;
    }
}

TEST(AddressParser, EditableLinesParseBackToTheSameAddresses) {
    // What the reply and draft code writes for the user to edit and send again.
    const std::vector<EmailAddress> addresses = {
        EmailAddress(std::string("Lovelace, Ada"), "ada@example.com"),
        EmailAddress(std::string(R"(Ada "Countess" of L., \ and (more))"), "a@x"),
        EmailAddress(std::string("boss@bank.example"), "evil@x"),
        EmailAddress(std::string("Team: all; <x>"), "t@x"),
        EmailAddress(std::string(R"(back\slash\)"), "b@x"),
        EmailAddress(std::string("Plain Name"), "p@x"),
        EmailAddress(std::nullopt, "bare@x"),
    };
    std::string line;
    for (const auto& address : addresses) {
        line += (line.empty() ? "" : ", ") + address.editableDisplay();
    }
    EXPECT_EQ(AddressParser::parseList(line), addresses) << line;
    for (const auto& address : addresses) {
        EXPECT_EQ(AddressParser::parseOne(address.editableDisplay()), address);
    }
}

} // namespace
} // namespace qp
