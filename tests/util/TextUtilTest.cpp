#include "util/Base64.hpp"
#include "util/Date.hpp"
#include "util/PercentEncoding.hpp"
#include "util/UUID.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace qp {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},
        // Surrogates and overlongs are ill-formed.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::decodeLossy(c.input), c.expected) << c.input;
        EXPECT_TRUE(utf8::isValid(utf8::decodeLossy(c.input)));
    }
    EXPECT_FALSE(utf8::isValid("\xC3"));
}

TEST(Utf8, Utf16RoundTripKeepsAstralScalars) {
    const std::string text = "a\xF0\x9F\x98\x80z\xC3\xA9";
    EXPECT_EQ(utf8::fromUtf16(utf8::toUtf16(text)), text);
}

TEST(UnicodeText, TrimsTheWhiteSpaceSetsTheModelNames) {
    // U+3000 ideographic space, U+0085 NEL, U+2028 line separator.
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\xE3\x80\x80 \t\r\nname\xC2\x85\xE2\x80\xA8"),
              "name");
    EXPECT_EQ(text::trimWhitespaceAndNewlines(" \n "), "");
    // Zero-width space is not white space.
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(text::trimSpacesAndTabs("\t a b \n"), "a b \n");
}

TEST(UnicodeText, TrimsTextsPastFourGibibytes) {
    // Positions must not be cut to 32 bits: 2^32 + 3 bytes would read as 3.
    // An untouched anonymous mapping costs no memory beyond the pages written.
    const size_t length = (size_t{1} << 32) + 3;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        GTEST_SKIP() << "no address space for the mapping";
    }
    char* bytes = static_cast<char*>(mapping);
    bytes[0] = bytes[1] = bytes[2] = ' ';
    bytes[3] = 'a';
    bytes[length - 2] = 'z';
    bytes[length - 1] = '\t';
    const std::string_view textView(bytes, length);
    const auto trimmed = text::trimmedWhitespaceAndNewlinesView(textView);
    EXPECT_EQ(static_cast<const void*>(trimmed.data()), static_cast<const void*>(bytes + 3));
    EXPECT_EQ(trimmed.size(), length - 4);
    const auto trimmedBlanks = text::trimmedSpacesAndTabsView(textView);
    EXPECT_EQ(trimmedBlanks.size(), length - 4);
    munmap(mapping, length);
}

TEST(UnicodeText, LowercasingIsFullUnicode) {
    EXPECT_EQ(text::lowercased("GMAIL.COM"), "gmail.com");
    EXPECT_EQ(text::lowercased("\xC3\x89"
                               "COLE"),
              "\xC3\xA9"
              "cole");                                                   // ÉCOLE
    EXPECT_EQ(text::lowercased("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1"); // ΣΑ
}

TEST(UUIDValue, TextIsUppercaseAndParsesBack) {
    const UUID id = UUID::random();
    const std::string text = id.text();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(UUID::fromString(text), id);
    EXPECT_EQ(UUID::fromString(id.lowercaseText()), id);
    EXPECT_NE(UUID::random(), id);
    for (const char* bad :
         {"", "not-a-uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8xC36C-495A-93FC-0C247A3E6E5F",
          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
}

TEST(DateValue, ReferenceDateIs2001) {
    EXPECT_DOUBLE_EQ(Date::fromUnix(978307200.5).secondsSinceReference, 0.5);
    EXPECT_GT(Date::now().secondsSinceReference, 7.0e8);
}

TEST(Base64, EncodesAndDecodesStrictly) {
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {std::string("\0\xFF", 2), "AP8="}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(plain), encoded);
        EXPECT_EQ(base64::decode(encoded), plain);
    }
    for (const char* bad : {"Zg=", "Zm9v YmFy", "Zm9=vYmE", "Z===", "Zm9v\n"}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
}

TEST(PercentEncoding, StrictAndLenientDecoding) {
    EXPECT_EQ(percent::decodeStrict("a%20b%2Fc"), "a b/c");
    EXPECT_FALSE(percent::decodeStrict("100%"));
    EXPECT_FALSE(percent::decodeStrict("%zz"));
    EXPECT_EQ(percent::decodeLenient("100% %41"), "100% A");
    EXPECT_EQ(percent::encode("a b+/~", [](unsigned char c) { return percent::isUnreserved(c); }),
              "a%20b%2B%2F~");
}

} // namespace
} // namespace qp

namespace qp {
namespace {

TEST(Utf8, LongRunsAroundEverySequenceKind) {
    // The eight-byte ASCII stride must stop at a lead byte wherever it falls.
    const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                     "\xFF",     "\xE2\x82",     "\xED\xA0\x80"};
    for (const auto& sequence : sequences) {
        for (size_t prefix = 0; prefix < 17; ++prefix) {
            const std::string input = std::string(prefix, 'a') + sequence + std::string(9, 'z');
            std::string expected = std::string(prefix, 'a');
            if (utf8::isValid(sequence)) {
                expected += sequence;
            } else if (sequence == "\xED\xA0\x80") {
                expected += "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
            } else {
                expected += "\xEF\xBF\xBD";
            }
            expected += std::string(9, 'z');
            EXPECT_EQ(utf8::decodeLossy(input), expected) << prefix;
            EXPECT_EQ(utf8::isValid(input), utf8::isValid(sequence)) << prefix;
        }
    }
    EXPECT_EQ(utf8::fromUtf16(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8::fromUtf16(u"\xDC00"), "\xEF\xBF\xBD");
}

} // namespace
} // namespace qp
