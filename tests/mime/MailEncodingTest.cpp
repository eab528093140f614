/*
 * Tests the MailEncoding helpers through their public functions: decoding RFC 2047 encoded words
 * in header values, with their white-space, malformed-input and length rules; encoding non-ASCII
 * header text into folded base64 words; quoted-printable, base64-line and
 * Content-Transfer-Encoding decoding; charset-name lookup and byte-to-UTF-8 conversion with its
 * fallbacks; and header-value cleaning. Most tests are tables of cases run through one function,
 * with the case name streamed into the failure message. The encoding tests check their output by
 * decoding it again with decodeHeaderValue, so both directions must keep agreeing. The last test
 * runs decodeText on four threads at once.
 */
#include "mime/MailEncoding.hpp"

#include "util/Base64.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

namespace me = MailEncoding;

// UTF-8 byte sequences kept as named constants so expected strings can be built by concatenation.
const std::string aUmlaut = "\xC3\xA4"; // ä
const std::string eAcute = "\xC3\xA9";  // é

TEST(MailEncodingHeaderDecoding, EncodedWords) {
    // The name is streamed into the failure message, so a failing row can be found without
    // counting rows.
    struct Case {
        const char* name;
        std::string raw;
        std::string expected;
    };
    const Case cases[] = {
        {"white space between adjacent words drops, Q underscore is a space",
         "=?UTF-8?B?SGk=?= =?UTF-8?Q?_there?=", "Hi there"},
        {"folded white space between words drops too", "=?utf-8?q?a?=\r\n\t=?utf-8?q?b?=", "ab"},
        {"plain text between words keeps its spaces", "=?UTF-8?Q?a?=  x =?UTF-8?Q?b?=", "a  x b"},
        {"lower-case letters", "=?utf-8?b?SGk=?= and =?utf-8?q?th=C3=A9?=", "Hi and th" + eAcute},
        {"language suffix on the charset", "=?iso-8859-1*de?Q?=E4?=", aUmlaut},
        {"unknown encoding letter stays raw, the next word decodes",
         "Re: =?UTF-8?x?abc?= =?UTF-8?Q?d?=", "Re: =?UTF-8?x?abc?= d"},
        {"white space before the first and after the last word stays", " =?UTF-8?Q?a?= tail",
         " a tail"},
        {"no closing mark: unchanged", "Hello =?UTF-8?Q?abc", "Hello =?UTF-8?Q?abc"},
        {"everything after a malformed word stays raw",
         "=?UTF-8?Q?ok?= =?broken =?UTF-8?Q?later?=", "ok =?broken =?UTF-8?Q?later?="},
        {"too few question marks",
         "=?UTF-8?"
         "=",
         "=?UTF-8?"
         "="},
        {"gap held after a word is written back when the next is malformed",
         "=?UTF-8?Q?a?=  =?UTF-8?B", "a  =?UTF-8?B"},
        {"unknown charset reads as UTF-8", "=?x-no-such-charset?Q?caf=C3=A9?=", "caf" + eAcute},
        {"unknown charset with Latin-1 bytes falls back to Windows-1252",
         "=?x-no-such-charset?Q?=E4?=", aUmlaut},
        {"empty charset reads as UTF-8", "=??B?SGk=?=", "Hi"},
        {"Windows-1252 quotes", "=?windows-1252?Q?=93q=94?=",
         "\xE2\x80\x9C"
         "q\xE2\x80\x9D"},
        {"koi8-r through the IANA table",
         "=?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"a question mark inside a Q word", "=?utf-8?q?a?b?=", "a?b"},
        {"empty encoded text",
         "x=?utf-8?q?"
         "?=y",
         "xy"},
        {"base64 junk inside a B word is skipped", "=?utf-8?B?SG!k=?=", "Hi"},
    };
    // EXPECT_EQ keeps going after a failure, so every failing row is reported in one run.
    for (const auto& c : cases) {
        EXPECT_EQ(me::decodeHeaderValue(c.raw), c.expected) << c.name;
    }
}

// The value is longer than the 65536-character cap used in the next test, yet is expected back
// whole. So the cap is expected to cut only values that contain encoded words. A lone 0xFF byte
// outside any word likewise passes through unconverted.
TEST(MailEncodingHeaderDecoding, ValuesWithoutWordsAreUntouchedHoweverLong) {
    const std::string big(200000, 'a');
    EXPECT_EQ(me::decodeHeaderValue(big), big);
    EXPECT_EQ(me::decodeHeaderValue("plain \xFF bytes"), "plain \xFF bytes");
}

TEST(MailEncodingHeaderDecoding, LongValuesAreCutToTheCharacterCap) {
    const std::string word = "=?UTF-8?Q?x?=";
    std::string value;
    // Appends whole words until the value passes 70000 characters. It stops at 5385 words, 70005
    // characters, which is well past the cap.
    while (value.size() <= 70000) {
        value += word;
    }
    const std::string decoded = me::decodeHeaderValue(value);
    // 65536 characters hold 5041 whole words and the start of one more, which
    // is then malformed and stays raw.
    const size_t whole = 65536 / word.size();
    // Each word is 13 characters: 65536 / 13 = 5041 and 65536 % 13 = 3. So the expected result is
    // 5041 letters x followed by the three raw characters "=?U".
    EXPECT_EQ(decoded, std::string(whole, 'x') + word.substr(0, 65536 % word.size()));
}

TEST(MailEncodingHeaderEncoding, AsciiStaysAndOtherTextBecomesWords) {
    EXPECT_EQ(me::encodeHeaderValue("Hello"), "Hello");
    EXPECT_EQ(me::encodeHeaderValue(""), "");
    // The literal is split because 'e' is a hex digit and would otherwise extend the \x9F escape.
    const std::string greeting = "Gr\xC3\xBC\xC3\x9F"
                                 "e";
    // A short non-ASCII value becomes a single B word over the whole UTF-8 text, not only over its
    // non-ASCII part.
    EXPECT_EQ(me::encodeHeaderValue(greeting), "=?UTF-8?B?" + base64::encode(greeting) + "?=");
}

TEST(MailEncodingHeaderEncoding, LongTextIsFoldedAtCharacterBoundaries) {
    std::string text = std::string(30, 'a') + eAcute + std::string(29, 'b'); // 60 chars, 61 bytes
    const std::string encoded = me::encodeHeaderValue(text);
    // Exactly one fold is expected, written as CRLF followed by one space.
    const size_t fold = encoded.find("\r\n ");
    ASSERT_NE(fold, std::string::npos);
    EXPECT_EQ(encoded.find("\r\n ", fold + 1), std::string::npos);
    const std::string first = encoded.substr(0, fold);
    const std::string second = encoded.substr(fold + 3);
    for (const auto& word : {first, second}) {
        ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?="));
        // "=?UTF-8?B?" and "?=" add 12 characters, so the rest is the base64 text. At most 44
        // base64 characters carry 33 bytes, so 33 bytes is a word's capacity.
        EXPECT_LE(word.size() - 12, 44u);
    }
    EXPECT_EQ(me::decodeHeaderValue(encoded), text);

    // A character is never split: 32 ASCII letters and then é (2 bytes) would
    // make 34 bytes, so é starts the second word.
    const std::string edge = std::string(32, 'a') + eAcute;
    // 32 bytes of 'a' plus the 2-byte é would be 34, one past the 33-byte capacity.
    const std::string folded = me::encodeHeaderValue(edge);
    EXPECT_EQ(folded, "=?UTF-8?B?" + base64::encode(std::string(32, 'a')) + "?=\r\n =?UTF-8?B?" +
                          base64::encode(eAcute) + "?=");

    // One character longer than a word's capacity forms a word of its own.
    std::string cluster = "e";
    for (int i = 0; i < 20; ++i) {
        cluster += "\xCC\x81"; // combining acute accent
    }
    // The cluster is 1 + 20 * 2 = 41 bytes, more than the 33 that fit one word. It is kept whole
    // in a word of its own (56 base64 characters, 68 with the marks), and x and y each get their
    // own word.
    const std::string alone = me::encodeHeaderValue("x" + cluster + "y");
    EXPECT_EQ(alone, "=?UTF-8?B?" + base64::encode("x") + "?=\r\n =?UTF-8?B?" +
                         base64::encode(cluster) + "?=\r\n =?UTF-8?B?" + base64::encode("y") +
                         "?=");
    EXPECT_EQ(me::decodeHeaderValue(alone), "x" + cluster + "y");
}

TEST(MailEncodingHeaderEncoding, ACharacterLongerThanALineIsSplitBetweenCodePoints) {
    // "e" and 600 combining accents: one character of 1,201 bytes.
    std::string cluster = "e";
    for (int i = 0; i < 600; ++i) {
        cluster += "\xCC\x81";
    }
    // Covers the cluster alone, between ASCII letters, and after a non-ASCII character followed by
    // a second cluster.
    for (const std::string& text : {cluster, "a" + cluster + "b", aUmlaut + cluster + cluster}) {
        const std::string encoded = me::encodeHeaderValue("Subject: " + text);
        size_t start = 0;
        // The test uses <= so the segment after the last CRLF is checked too. min turns the npos
        // from find into the end of the string, and start then moves to size + 2, which ends the
        // loop.
        while (start <= encoded.size()) {
            const size_t end = std::min(encoded.find("\r\n", start), encoded.size());
            const std::string_view line = std::string_view(encoded).substr(start, end - start);
            // Every word within the 76 characters an encoded word may have.
            EXPECT_LE(line.size(), 76u);
            start = end + 2;
        }
        EXPECT_EQ(me::decodeHeaderValue(encoded), "Subject: " + text);
    }
}

TEST(MailEncodingQuotedPrintable, EscapesSoftBreaksAndBadEscapes) {
    struct Case {
        std::string input;
        bool headerMode;
        std::string expected;
    };
    // Rows cover both kinds of soft line break ("=\r\n" and "=\n"), which are removed, and a lone
    // "=\r", which is not a break. Invalid or cut-off escapes such as "=ZZ", "=4" and a trailing
    // "=" stay literally. In header mode an underscore becomes a space, while an escaped =5F gives
    // a real underscore.
    const Case cases[] = {
        {"a=3Db=\r\nc=ZZ=4", false, "a=bc=ZZ=4"},
        {"a_b", true, "a b"},
        {"a_b", false, "a_b"},
        {"a=5Fb", true, "a_b"},
        {"_=41_=\r\n_", true, " A  "},
        {"soft=\nbreak", false, "softbreak"},
        {"trailing  =\r\nspaces", false, "trailing  spaces"},
        {"=\rx", false, "=\rx"},
        {"lower=c3=a9", false, "lower" + eAcute},
        {"end=", false, "end="},
        {"=", false, "="},
        {"=\r", false, "=\r"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(me::decodeQuotedPrintable(c.input, c.headerMode), c.expected) << c.input;
    }
}

TEST(MailEncodingBase64, LinesOf76) {
    EXPECT_EQ(me::encodeBase64Lines(""), "");
    // 57 bytes encode to exactly 57 / 3 * 4 = 76 characters, so the output is one full line with
    // no CRLF.
    const std::string one = me::encodeBase64Lines(std::string(57, 'x'));
    EXPECT_EQ(one.size(), 76u);
    EXPECT_EQ(one.find('\r'), std::string::npos);
    // 58 bytes give 80 characters: a break after the first 76 and no CRLF after the last line.
    const std::string two = me::encodeBase64Lines(std::string(58, 'x'));
    EXPECT_EQ(two.find("\r\n"), 76u);
    EXPECT_FALSE(two.ends_with("\r\n"));
    EXPECT_EQ(me::decodeBase64(two), std::string(58, 'x'));
}

TEST(MailEncodingTransfer, ByContentTransferEncoding) {
    // With no Content-Transfer-Encoding the text is returned as is. The name is matched after
    // trimming and without regard to case. Quoted-printable here runs in body mode, so '_' stays.
    // Names with no decoder, including an empty one, leave the text unchanged.
    EXPECT_EQ(me::decodeTransfer("SGk=", std::nullopt), "SGk=");
    EXPECT_EQ(me::decodeTransfer("SGk=", " Base64\t"), "Hi");
    EXPECT_EQ(me::decodeTransfer("a=3Db_c", "QUOTED-PRINTABLE"), "a=b_c");
    EXPECT_EQ(me::decodeTransfer("begin 644 x", "x-uuencode"), "begin 644 x");
    EXPECT_EQ(me::decodeTransfer("=3D", "8bit"), "=3D");
    EXPECT_EQ(me::decodeTransfer("=3D", ""), "=3D");
}

TEST(MailEncodingCharsets, NamesToEncodings) {
    struct Case {
        std::optional<std::string> name;
        std::string converter;
    };
    // Absent, empty, blank and unknown names, US-ASCII, and names with quotes or trailing white
    // space all resolve to UTF-8 or to their table entry.
    const Case cases[] = {
        {std::nullopt, "UTF-8"},
        {"", "UTF-8"},
        {"\"UTF-8\" ", "UTF-8"},
        {"US-ASCII", "UTF-8"},
        {"Latin1", "ISO-8859-1"},
        {"CP1252", "windows-1252"},
        {"shift-jis", "Shift_JIS"},
        {"x-unheard-of", "UTF-8"},
        {"\t", "UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(me::stringEncoding(c.name).converterName, c.converter) << c.name.value_or("-");
    }
    // Names outside our table go to ICU's alias table: IANA names and the
    // Windows, IBM, Java and Mac names senders also write.
    for (const char* name : {"koi8-r", "ISO-8859-15", "gb2312", "windows-874", "cp874",
                             "iso-8859-11", "cp932", "cp949", "x-gbk", "x-mac-roman"}) {
        // isUtf8 being false shows that the name resolved to a real converter rather than the
        // UTF-8 default.
        EXPECT_FALSE(me::stringEncoding(name).isUtf8()) << name;
    }
    // Only the table's own names reach the converter, never a path: ICU
    // compares names without punctuation, so "../windows-874" is windows-874.
    EXPECT_TRUE(me::stringEncoding("/etc/passwd").isUtf8());
    // Comparing whole encodings shows that the punctuation-stripped name resolves to the same
    // converter as the plain name.
    EXPECT_EQ(me::stringEncoding("../windows-874"), me::stringEncoding("windows-874"));
}

TEST(MailEncodingCharsets, NamesOnlyTheAliasTableKnowsDecode) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string expected;
    };
    const std::string thaiHello = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8"
                                  "\x94\xE0\xB8\xB5"; // สวัสดี
    const Case cases[] = {
        {"windows-874", "\xCA\xC7\xD1\xCA\xB4\xD5", thaiHello},
        {"cp874", "\xCA\xC7\xD1\xCA\xB4\xD5", thaiHello},
        {"iso-8859-11", "\xCA\xC7\xD1\xCA\xB4\xD5", thaiHello},
        {"cp932", "\x82\xA0", "\xE3\x81\x82"},                     // あ
        {"cp949", "\xB0\xA1", "\xEA\xB0\x80"},                     // 가
        {"x-gbk", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"}, // 你好
        {"x-mac-roman", "\x8A", aUmlaut},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(me::decodeText(c.bytes, c.charset), c.expected) << c.charset;
        // The same bytes wrapped as a B word reach the charset lookup through header decoding, so
        // both paths must agree.
        EXPECT_EQ(me::decodeHeaderValue(std::string("=?") + c.charset + "?B?" +
                                        base64::encode(c.bytes) + "?="),
                  c.expected)
            << c.charset;
    }
}

TEST(MailEncodingCharsets, DecodingFallsBackInOrder) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> charset;
        std::string expected;
    };
    // "\xE4" and "a" are split because 'a' is a hex digit. The UTF-16 rows give explicit lengths
    // because their NUL bytes would end a C string. An odd-length UTF-16 input and 8-bit bytes
    // under the 7-bit ISO-2022-JP label both fall back to being read as UTF-8 or Windows-1252.
    const Case cases[] = {
        {"UTF-8 fails, Windows-1252 reads",
         "\xE4"
         "a",
         "utf-8", aUmlaut + "a"},
        {"absent charset is UTF-8 first",
         "\xE4"
         "a",
         std::nullopt, aUmlaut + "a"},
        {"valid UTF-8", "caf" + eAcute, std::nullopt, "caf" + eAcute},
        {"ASCII label with UTF-8 bytes", "caf" + eAcute, "us-ascii", "caf" + eAcute},
        {"ISO 8859-1", "\xE4", "iso-8859-1", aUmlaut},
        {"ISO 8859-2", "\xB1", "iso-8859-2", "\xC4\x85"},
        {"Windows-1251", "\xCF\xF0\xE8", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"Shift JIS", "\x82\xA0", "shift_jis", "\xE3\x81\x82"},
        {"EUC-JP", "\xA4\xA2", "euc-jp", "\xE3\x81\x82"},
        {"ISO-2022-JP", "\x1B$B$\"\x1B(B", "iso-2022-jp", "\xE3\x81\x82"},
        {"UTF-16 with a byte-order mark",
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         "utf-16", "A"},
        {"UTF-16BE", std::string("\0A\0B", 4), "utf-16be", "AB"},
        {"UTF-16LE", std::string("A\0B\0", 4), "utf-16le", "AB"},
        {"8-bit bytes in 7-bit ISO-2022-JP read as UTF-8", "caf" + eAcute, "iso-2022-jp",
         "caf" + eAcute},
        {"odd-length UTF-16 falls back", "abc", "utf-16le", "abc"},
        {"empty", "", "koi8-r", ""},
        {"NUL bytes stay", std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(me::decodeText(c.bytes, c.charset), c.expected) << c.name;
    }
}

TEST(MailEncodingCharsets, Windows1252FallbackKeepsUndefinedBytes) {
    // 0x81 is ill-formed UTF-8 and undefined in the Windows-1252 code page; the
    // converter keeps it as the C1 control of the same value (as browsers do),
    // so the other bytes of the text still read as Windows-1252.
    EXPECT_EQ(me::decodeText("\x81\x93q\x94", "utf-8"), "\xC2\x81\xE2\x80\x9Cq\xE2\x80\x9D");
}

TEST(MailEncodingHeaderValues, SanitizeAndNonAsciiTest) {
    // CR, LF and tab each become one space, so "\r\n" turns into two spaces.
    EXPECT_EQ(me::sanitizeHeaderValue("a\r\nb\tc"), "a  b c");
    // NUL and DEL are replaced by single spaces as well.
    EXPECT_EQ(me::sanitizeHeaderValue(std::string("x\0\x7Fy", 4)), "x  y");
    // Non-ASCII and C1 controls stay.
    EXPECT_EQ(me::sanitizeHeaderValue("caf\xC3\xA9\xC2\x85"), "caf\xC3\xA9\xC2\x85");
    EXPECT_FALSE(me::containsNonASCII(""));
    // Only bytes from 0x80 up count as non-ASCII; DEL (0x7F) does not.
    EXPECT_FALSE(me::containsNonASCII("plain\x7F"));
    EXPECT_TRUE(me::containsNonASCII("caf" + eAcute));
}

} // namespace
} // namespace qp

namespace qp {
namespace {

TEST(MailEncodingCharsets, ConcurrentDecodingSharesNothing) {
    // Converters are cached per thread; decoding the same charsets on several
    // threads at once must give the same texts.
    std::vector<std::thread> threads;
    // The counter is atomic because four threads increment it at once.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                // Each iteration switches among three charsets, so each thread's converters are
                // reused and swapped many times.
                if (MailEncoding::decodeText("\xF0\xD2\xC9", "koi8-r") !=
                        "\xD0\x9F\xD1\x80\xD0\xB8" ||
                    MailEncoding::decodeText("\xE4", "iso-8859-1") != "\xC3\xA4" ||
                    MailEncoding::decodeText("\x82\xA0", "shift_jis") != "\xE3\x81\x82") {
                    ++wrong;
                }
            }
        });
    }
    // All threads are joined before the counter is read, so every increment is counted.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace qp
