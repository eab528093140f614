/*
 * Checks the encoding and text helpers with fixed inputs: lenient, standard and URL-safe Base64,
 * hex, SHA-256 digests, the random source and CryptoError messages. It also covers ASCII splitting
 * and testing, trimming a cut UTF-8 character, HTML escaping, and ICU date formatters kept per
 * thread.
 */
#include "util/AsciiText.hpp"
#include "util/Base64.hpp"
#include "util/CryptoError.hpp"
#include "util/HTMLEscape.hpp"
#include "util/Hex.hpp"
#include "util/ICUDateFormat.hpp"
#include "util/SHA256.hpp"
#include "util/SecureRandom.hpp"
#include "util/Utf8.hpp"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace qp {
namespace {

TEST(Base64, LenientDecodingSkipsWhatIsNotBase64) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Anything outside the alphabet is skipped, '=' in mid-text too: "QQ==QQ==" leaves QQQQ, one
    // group of four, so three bytes rather than two A's. Tails of two or three characters decode
    // without padding ("QQ" gives A, "QUI" gives AB). One leftover character, as in "SGVsb",
    // leaves the whole result empty.
    const Case cases[] = {
        {"SGVs\r\nbG8=", "Hello"},
        {"SGVsb", ""}, // five characters: one left over
        {"QQ==QQ==", "A\x04\x10"},
        {"  S G V s\tbG8 ", "Hello"},
        {"SGVs\xFF\xC3\xA9"
         "bG8",
         "Hello"},
        {"!!!", ""},
        {"", ""},
        {"QQ", "A"},
        {"QUI", "AB"},
        // Line breaks inside a group of four, then whole groups again.
        {"SG\r\nVsbG8gd29y\r\nbGQ=", "Hello world"},
        {"S=GVsbG8", "Hello"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64::decodeLenient(c.input), c.expected) << c.input;
    }
}

TEST(Base64, URLSafeFormWithoutPadding) {
    // Chosen so the encoding is made only of '+' and '/', the two characters the URL-safe alphabet
    // replaces with '-' and '_'.
    const std::string bytes = "\xFB\xFF\xBF";
    EXPECT_EQ(base64::encode(bytes), "+/+/");
    EXPECT_EQ(base64::encodeURL(bytes), "-_-_");
    // The URL-safe form drops padding, so one byte gives two characters.
    EXPECT_EQ(base64::encodeURL("A"), "QQ");
    EXPECT_EQ(base64::decodeURL("-_-_"), bytes);
    EXPECT_EQ(base64::decodeURL("QQ"), "A");
    EXPECT_EQ(base64::decodeURL(""), "");
    // Unlike the lenient decoder, decodeURL refuses both: one character can't carry a byte, and
    // '!' is outside both alphabets.
    EXPECT_EQ(base64::decodeURL("Q"), std::nullopt);
    EXPECT_EQ(base64::decodeURL("Q!=="), std::nullopt);
    EXPECT_EQ(base64::decodeURL("+/+/"), bytes); // the standard alphabet still decodes
}

TEST(Hex, EncodesInEitherCaseAndReadsDigitPairs) {
    // The length is given because the bytes start with a NUL, where a view built from the bare
    // literal would end at once.
    EXPECT_EQ(hex::encode(std::string_view("\x00\x0F\xA5\xFF", 4)), "000fa5ff");
    EXPECT_EQ(hex::encode(std::string_view("\x00\x0F\xA5\xFF", 4), hex::Case::upper), "000FA5FF");
    EXPECT_EQ(hex::encode(std::string_view()), "");
    EXPECT_EQ(hex::byteValue('a', 'F'), 0xAF);
    EXPECT_EQ(hex::byteValue('0', '0'), 0);
    // byteValue takes either case per digit and gives -1 when either character is not a hex digit.
    EXPECT_EQ(hex::byteValue('g', '0'), -1);
    EXPECT_EQ(hex::byteValue('0', ' '), -1);
}

TEST(SHA256, KnownDigests) {
    // FIPS 180-2 examples.
    EXPECT_EQ(hex::encode(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex::encode(sha256("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SecureRandom, FillsWhatIsAskedAndDiffersEachTime) {
    EXPECT_EQ(secureRandom::bytes(0), "");
    const std::string a = secureRandom::bytes(32);
    const std::string b = secureRandom::bytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Equal 32-byte draws would point at a stuck source.
    EXPECT_NE(a, b);
    std::vector<std::uint8_t> buffer(1000, 0);
    secureRandom::fill(buffer);
    // A thousand bytes over 256 values should show far more than 100 distinct ones; a zeroed or
    // repeating fill would not.
    EXPECT_GT(std::set<std::uint8_t>(buffer.begin(), buffer.end()).size(), 100u);
}

TEST(CryptoError, EachKindSaysWhatFailed) {
    const CryptoError random(CryptoError::Kind::randomSource);
    EXPECT_EQ(random.kind(), CryptoError::Kind::randomSource);
    EXPECT_STREQ(random.what(), "The system's random source failed.");
    EXPECT_STREQ(CryptoError(CryptoError::Kind::digest).what(), "SHA-256 failed.");
}

TEST(AsciiText, SplitLeavesOutEmptyPieces) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(text::splitSkippingEmpty("a.b", '.'), (Pieces{"a", "b"}));
    // Leading, doubled and trailing separators give no empty pieces.
    EXPECT_EQ(text::splitSkippingEmpty("..a..b.", '.'), (Pieces{"a", "b"}));
    EXPECT_EQ(text::splitSkippingEmpty("", '.'), Pieces{});
    EXPECT_EQ(text::splitSkippingEmpty("...", '.'), Pieces{});
    EXPECT_EQ(text::splitSkippingEmpty("abc", '/'), Pieces{"abc"});
}

TEST(AsciiText, ASCIITest) {
    EXPECT_TRUE(text::isASCII(""));
    // Seven bytes, so DEL and a trailing NUL are included; both are ASCII.
    EXPECT_TRUE(text::isASCII(std::string_view("plain\x7F\0", 7)));
    EXPECT_FALSE(text::isASCII("caf\xC3\xA9"));
    EXPECT_FALSE(text::isASCII("\x80"));
}

TEST(Utf8, WithoutCutCharacterDropsOnlyAnIncompleteLastCharacter) {
    // Only a lead byte whose sequence runs past the end is dropped, together with its continuation
    // bytes. Stray continuation bytes are kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {"ab\xC3\xA9", "ab\xC3\xA9"},                 // complete two-byte character
        {"ab\xC3", "ab"},                             // cut after its lead byte
        {"ab\xE2\x82", "ab"},                         // three-byte character, one byte short
        {"ab\xE2\x82\xAC", "ab\xE2\x82\xAC"},         // complete euro sign
        {"ab\xF0\x9F\x98", "ab"},                     // four-byte character, one byte short
        {"ab\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"}, // complete emoji
        {"ab\x80\x80\x80\x80", "ab\x80\x80\x80\x80"}, // no lead byte: left for the validator
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(utf8::withoutCutCharacter(bytes), expected) << bytes;
    }
}

TEST(HTMLEscape, EscapesTheFiveCharactersOnly) {
    EXPECT_EQ(html::escape("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
    // Entities aren't recognised, so escaped text is escaped again.
    EXPECT_EQ(html::escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(html::escape("caf\xC3\xA9 / plain"), "caf\xC3\xA9 / plain");
    std::string out = "<p>";
    html::appendEscaped(out, "a<b");
    EXPECT_EQ(out, "<p>a&lt;b");
}

TEST(ICUDateFormat, FormatsToUTF8OnEveryThreadAlike) {
    const std::u16string pattern = u"yyyy-MM-dd HH:mm";
    // A fixed locale and UTC, so the result doesn't depend on the machine's locale or time zone.
    const icu_date::FormatterOptions options{UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", "UTC",
                                             pattern};
    const Date date = Date::fromUnix(0);
    EXPECT_EQ(icu_date::format(icu_date::forThisThread(options), date), "1970-01-01 00:00");
    // The same thread with the same options gets the same formatter back.
    EXPECT_EQ(icu_date::forThisThread(options), icu_date::forThisThread(options));
    EXPECT_EQ(icu_date::format(nullptr, date), "");
    // Another thread gets a formatter of its own, with the same result.
    const UDateFormat* here = icu_date::forThisThread(options);
    const UDateFormat* there = nullptr;
    std::string text;
    std::thread([&] {
        there = icu_date::forThisThread(options);
        text = icu_date::format(there, date);
    }).join();
    EXPECT_NE(here, there);
    EXPECT_EQ(text, "1970-01-01 00:00");
}

} // namespace
} // namespace qp
