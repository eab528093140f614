/*
 * Tests the response parser on its own. IMAPResponse::parse splits a line into kind, tag and
 * values, and IMAPValue::parse reads one value from a Cursor, throwing with the cursor left where
 * it stopped. statusText and text extract a completion's human-readable text, and
 * IMAPClient::literalLength finds a trailing {n} on a line. When one value fails inside a
 * response, it is dropped and parsing resumes one byte past where the value parser stopped. The
 * tables pin that recovery together with the nesting, value-count and literal-size limits.
 */
#include "imap/IMAPClient.hpp"
#include "imap/IMAPLimits.hpp"
#include "imap/IMAPResponse.hpp"
#include "model/MailError.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using V = IMAPValue;
using Kind = IMAPResponse::Kind;

// These helpers build expected responses; an untagged response always has an empty tag.
IMAPResponse tagged(std::string tag, std::vector<V> values) {
    return {Kind::tagged, std::move(tag), std::move(values)};
}
IMAPResponse untagged(std::vector<V> values) {
    return {Kind::untagged, "", std::move(values)};
}

TEST(IMAPResponseTest, ParsesTable) {
    struct Case {
        std::string input;
        IMAPResponse expected;
    };
    // "+" alone or followed by a space is a continuation, and its text is discarded. "+OK" is a
    // tag, and an empty or blank line is tagged with no values. NIL matches in any case but "NILS"
    // stays an atom, and a tab does not split an atom. Bad bytes become U+FFFD. Examples of the
    // recovery rule: in "{5}\r\nab" the truncated literal stops after the CRLF, so parsing resumes
    // at "b"; in "{3x}" it resumes at "}".
    const std::vector<Case> cases = {
        {"* 3 FETCH (UID 17 BODY[] {5}\r\nhello)\r\n",
         untagged(
             {V::atom("3"), V::atom("FETCH"),
              V::list({V::atom("UID"), V::atom("17"), V::atom("BODY[]"), V::string("hello")})})},
        {"+ ", {Kind::continuation, "", {}}},
        {"+", {Kind::continuation, "", {}}},
        {"+ dGVzdA==", {Kind::continuation, "", {}}},
        {"+OK", tagged("+OK", {})},
        {"", tagged("", {})},
        {"   ", tagged("", {})},
        {"Q1 OK [READ-WRITE] SELECT completed",
         tagged("Q1",
                {V::atom("OK"), V::atom("[READ-WRITE]"), V::atom("SELECT"), V::atom("completed")})},
        {"* LIST (\\HasNoChildren) \"/\" NIL",
         untagged(
             {V::atom("LIST"), V::list({V::atom("\\HasNoChildren")}), V::string("/"), V::nil()})},
        {"* X nil Nil NILS", untagged({V::atom("X"), V::nil(), V::nil(), V::atom("NILS")})},
        {"* X \"a\\\"b\\\\c\"", untagged({V::atom("X"), V::string("a\"b\\c")})},
        {"* X \"a\\", untagged({V::atom("X")})},
        {"* OK ) x", untagged({V::atom("OK"), V::atom("x")})},
        {"* X (a (b", untagged({V::atom("X")})},
        {"* X \"line\r\nbreak\"", untagged({V::atom("X"), V::string("line\r\nbreak")})},
        {"* 1 FETCH (BODY[HEADER.FIELDS (DATE FROM)] {0}\r\n)",
         untagged({V::atom("1"), V::atom("FETCH"),
                   V::list({V::atom("BODY[HEADER.FIELDS (DATE FROM)]"), V::string("")})})},
        {"* OK [UIDVALIDITY 42] valid",
         untagged({V::atom("OK"), V::atom("[UIDVALIDITY 42]"), V::atom("valid")})},
        {"* X a\"b{c", untagged({V::atom("X"), V::atom("a\"b{c")})},
        {"* X {}\r\n", untagged({V::atom("X"), V::string("")})},
        {"* X {3+}\r\nabc", untagged({V::atom("X"), V::string("abc")})},
        {"* X {5}\r\nab", untagged({V::atom("X"), V::atom("b")})},
        {"* X {3x}", untagged({V::atom("X"), V::atom("}")})},
        {"* X\ttab", untagged({V::atom("X\ttab")})},
        {"* X \xff\xfe", untagged({V::atom("X"), V::atom("\xEF\xBF\xBD\xEF\xBF\xBD")})},
        {"* SEARCH 1 \xcf"
         "2 3",
         untagged({V::atom("SEARCH"), V::atom("1 \xEF\xBF\xBD"
                                              "2 3")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(IMAPResponse::parse(c.input), c.expected);
    }
}

// text() joins the text values after the status with single spaces and drops lists and NIL. For
// the server's exact wording, statusText is used instead.
TEST(IMAPResponseTest, TextQuotesTheValuesAfterTheStatus) {
    EXPECT_EQ(IMAPResponse::parse("Q7 NO [TRYCREATE] No such mailbox").text(),
              "[TRYCREATE] No such mailbox");
    EXPECT_EQ(IMAPResponse::parse("Q7 NO (list) NIL \"quoted text\" end").text(),
              "quoted text end");
    EXPECT_EQ(IMAPResponse::parse("Q7 NO").text(), "");
}

// statusText works on raw bytes. It skips the tag and status, or "* BYE", trims the outer spaces
// and CRLF, and keeps the inner spacing. It stops at the line end, so "{5}" stays text and the
// literal's bytes are left out.
TEST(IMAPResponseTest, StatusTextIsWhatTheServerWrote) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Q7 NO [OVERQUOTA] Quota exceeded (mailbox for user is full) (0.001 + 0.000 secs).\r\n",
         "[OVERQUOTA] Quota exceeded (mailbox for user is full) (0.001 + 0.000 secs)."},
        {"Q7 NO (list) NIL \"quoted text\" end", "(list) NIL \"quoted text\" end"},
        {"Q7 BAD   spaced  words  \r\n", "spaced  words"},
        {"* BYE Server shutting down\r\n", "Server shutting down"},
        {"Q7 NO caf\xe9\r\n", "caf\xEF\xBF\xBD"},
        {"Q7 NO line {5}\r\nhello\r\n", "line {5}"},
        {"Q7 NO", ""},
        {"Q7", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(IMAPResponse::statusText(c.bytes), c.text);
    }
}

TEST(IMAPResponseTest, NestingDepthLimit) {
    const auto nested = [](int depth, const std::string& inner) {
        return std::string(depth, '(') + inner + std::string(depth, ')');
    };
    // 64 nested empty lists: the innermost sits at depth 63.
    auto deep = IMAPResponse::parse("* " + nested(64, ""));
    ASSERT_EQ(deep.values.size(), 1u);
    // An atom inside 64 lists sits at depth 64: the whole list fails, and
    // parsing resumes one byte after the atom's first byte.
    auto tooDeep = IMAPResponse::parse("* " + nested(64, "ab"));
    ASSERT_FALSE(tooDeep.values.empty());
    EXPECT_EQ(tooDeep.values.front(), V::atom("b"));

    // The second argument is the starting depth. From 62, "x" sits at depth 64 and throws; from 61
    // it sits at 63 and parses, so 64 is the first depth refused.
    V::Cursor cursor{"((x))"};
    EXPECT_THROW(V::parse(cursor, 62), MailError);
    // The cursor is rewound so the same input can be parsed again.
    cursor.position = 0;
    EXPECT_NO_THROW(V::parse(cursor, 61));
}

TEST(IMAPResponseTest, ValueParserFailures) {
    struct Case {
        std::string input;
        std::string error;
        std::size_t cursorAfter;
    };
    // Each case records where the cursor stopped. The over-limit literal fails on its announced
    // length before any body is read, and "{5}\r\nab" stops after the CRLF. A leading space is not
    // skipped here, so it counts as an unexpected character.
    const std::vector<Case> cases = {
        {"", "Unexpected end of response.", 0},
        {"\"abc", "Unterminated string.", 4},
        {"(a b", "Unterminated list.", 4},
        {"{104857601}\r\n", "Literal too large.", 9},
        {"{12", "Bad literal.", 3},
        {"{12x}", "Bad literal.", 3},
        {"{5}\r\nab", "Truncated literal.", 5},
        {")", "Unexpected character in response.", 0},
        {" ", "Unexpected character in response.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        V::Cursor cursor{c.input};
        try {
            V::parse(cursor, 0);
            ADD_FAILURE() << "parsed";
        } catch (const MailError& error) {
            EXPECT_EQ(error.detail(), c.error);
        }
        EXPECT_EQ(cursor.position, c.cursorAfter);
    }
}

// A literal of exactly maxResponseBytes is accepted, so the limit is inclusive.
TEST(IMAPResponseTest, LiteralAtTheSizeLimitIsAccepted) {
    const std::size_t limit = IMAPLimits::maxResponseBytes;
    std::string input = "{" + std::to_string(limit) + "}\r\n";
    input.append(limit, 'x');
    V::Cursor cursor{input};
    EXPECT_EQ(V::parse(cursor, 0).raw().size(), limit);
}

TEST(IMAPResponseTest, ValueCountLimitCountsNestedValues) {
    std::string many = "* ";
    for (std::size_t i = 0; i < IMAPLimits::maxValues; ++i) {
        many += "a ";
    }
    // "*" is not a value: a million atoms fit.
    EXPECT_EQ(IMAPResponse::parse(many).values.size(), IMAPLimits::maxValues);
    try {
        // One atom past maxValues fails with the response-size error.
        IMAPResponse::parse(many + "b");
        ADD_FAILURE() << "parsed";
    } catch (const MailError& error) {
        EXPECT_EQ(error.detail(), "Server response too large.");
    }
    // The same number inside a list counts too (the list is one more value).
    std::string listed = "* (" + many.substr(2) + ")";
    EXPECT_THROW(IMAPResponse::parse(listed), MailError);
    // Garbage that never makes a value is skipped, not counted.
    EXPECT_TRUE(IMAPResponse::parse("* " + std::string(2'000'000, ')')).values.empty());
}

TEST(IMAPValueTest, TextIntegerAndData) {
    struct Case {
        V value;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
    };
    // integer() accepts an optional sign and digits only, within the int64 range: INT64_MAX and
    // INT64_MIN pass, and one past either fails. A quoted string of digits counts too. text() is
    // empty for lists and NIL and replaces bad bytes.
    const std::vector<Case> cases = {
        {V::atom("+12"), "+12", 12},
        {V::atom("-3"), "-3", -3},
        {V::atom("12a"), "12a", std::nullopt},
        {V::atom("1 2"), "1 2", std::nullopt},
        {V::atom("+"), "+", std::nullopt},
        {V::atom("9223372036854775807"), "9223372036854775807", INT64_MAX},
        {V::atom("9223372036854775808"), "9223372036854775808", std::nullopt},
        {V::atom("-9223372036854775808"), "-9223372036854775808", INT64_MIN},
        {V::atom("-9223372036854775809"), "-9223372036854775809", std::nullopt},
        {V::string("42"), "42", 42},
        {V::string("a\xff"), "a\xEF\xBF\xBD", std::nullopt},
        {V::list({V::atom("1")}), std::nullopt, std::nullopt},
        {V::nil(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.raw());
        EXPECT_EQ(c.value.text(), c.text);
        EXPECT_EQ(c.value.integer(), c.integer);
    }
    // data() returns the bytes unchanged, with no replacement, and NIL has none.
    EXPECT_EQ(V::string("a\xff").data(), "a\xff");
    EXPECT_EQ(V::nil().data(), std::nullopt);
}

TEST(IMAPLiteralLengthTest, Table) {
    // Only a {n} or {n+} at the very end of the line counts, and when a line has several, only the
    // last one is read. Empty braces, "+" alone, non-digits, a trailing space and the 11-digit
    // length all give nullopt, while the 10-digit length is read.
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"* 3 FETCH (BODY[] {5}", 5},
        {"A APPEND x {5+}", 5},
        {"x {}", std::nullopt},
        {"x {+}", std::nullopt},
        {"x {1234567890}", 1234567890},
        {"x {12345678901}", std::nullopt},
        {"x {1a}", std::nullopt},
        {"x {5} ", std::nullopt},
        {"", std::nullopt},
        {"}", std::nullopt},
        {"{3} then {4}", 4},
    };
    for (const auto& [line, length] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(IMAPClient::literalLength(line), length);
    }
}

} // namespace
} // namespace qp
