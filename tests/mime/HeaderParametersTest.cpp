#include "mime/HeaderParameters.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace qp {
namespace {

using Params = std::map<std::string, std::string>;

TEST(HeaderParameters, TokenizeCutsOnlyOutsideQuotes) {
    struct Case {
        std::string raw;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a;b;", {"a", "b", ""}},
        {"", {""}},
        {"x; name=\"a;b\"; c=d", {"x", " name=\"a;b\"", " c=d"}},
        // An escaped quote neither closes the string nor lets ";" cut.
        {R"(x; n="a\";b"; c)", {"x", R"( n="a\";b")", " c"}},
        // Outside quotes a backslash is an ordinary character.
        {R"(x\;y)", {R"(x\)", "y"}},
        // An unclosed quote swallows the rest.
        {"x; n=\"a;b", {"x", " n=\"a;b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderParameters::tokenize(c.raw), c.tokens) << c.raw;
    }
}

TEST(HeaderParameters, ValueAndPlainParameters) {
    struct Case {
        std::string raw;
        std::string value;
        Params params;
    };
    const Case cases[] = {
        {"text/plain; charset=UTF-8; format=flowed",
         "text/plain",
         {{"charset", "UTF-8"}, {"format", "flowed"}}},
        {"TEXT/Plain", "text/plain", {}},
        {"", "", {}},
        {"  Attachment \t; FileName = \"a;b.txt\"", "attachment", {{"filename", "a;b.txt"}}},
        {R"(inline; filename="say \"hi\" \n.txt")", "inline", {{"filename", R"(say "hi" \n.txt)"}}},
        {"attachment; inline; name", "attachment", {}},
        // The first token keeps its quotes; a lone quote is not unquoted.
        {"\"Text/Plain\"; x=\"", "\"text/plain\"", {{"x", "\""}}},
        // A later parameter of the same name wins.
        {"a; n=1; N=2", "a", {{"n", "2"}}},
        {"a; n=", "a", {{"n", ""}}},
        {"multipart/mixed; boundary=\"=_qp_1\"", "multipart/mixed", {{"boundary", "=_qp_1"}}},
    };
    for (const auto& c : cases) {
        const HeaderParameters parsed(c.raw);
        EXPECT_EQ(parsed.value, c.value) << c.raw;
        EXPECT_EQ(parsed.params, c.params) << c.raw;
    }
}

TEST(HeaderParameters, ExtendedValues) {
    struct Case {
        std::string raw;
        std::string filename;
    };
    const Case cases[] = {
        {"attachment; filename*=UTF-8''%C3%A4.pdf", "\xC3\xA4.pdf"},
        {"attachment; filename*=''%41", "A"},
        {"attachment; filename*=iso-8859-1'de'%E4", "\xC3\xA4"},
        {"attachment; filename*=UTF-8''100%", "100="},
        {"attachment; filename*=utf-8''%c3%b6", "\xC3\xB6"},
        // Without two apostrophes there is no charset prefix to read.
        {"attachment; filename*=a'%41", "a'A"},
        // A quoted extended value is unquoted first.
        {"attachment; filename*=\"UTF-8''a%20b\"", "a b"},
        // Plain and extended forms: the one that stands last wins.
        {"attachment; filename=a.txt; filename*=UTF-8''b.txt", "b.txt"},
        {"attachment; filename*=UTF-8''b.txt; filename=a.txt", "a.txt"},
        // An unknown charset falls back rather than failing the value.
        {"attachment; filename*=x-none''ok", "ok"},
    };
    for (const auto& c : cases) {
        const HeaderParameters parsed(c.raw);
        ASSERT_TRUE(parsed.params.contains("filename")) << c.raw;
        EXPECT_EQ(parsed.params.at("filename"), c.filename) << c.raw;
    }
}

TEST(HeaderParameters, Continuations) {
    struct Case {
        std::string raw;
        Params params;
    };
    const Case cases[] = {
        // Sections may come in any order.
        {"a; filename*1=name.txt; filename*0=long", {{"filename", "longname.txt"}}},
        {"a; filename*2=c; filename*10=z; filename*0=a; filename*1=b", {{"filename", "abcz"}}},
        {"a; filename*0*=UTF-8''%C3%A4; filename*1*=%C3%B6", {{"filename", "\xC3\xA4\xC3\xB6"}}},
        // A character split across sections is still one character.
        {"a; filename*0*=UTF-8''x%C3; filename*1*=%A4y", {{"filename", "x\xC3\xA4y"}}},
        // Later sections are in the charset that section 0 names.
        {"a; filename*0*=iso-8859-1''%E4; filename*1*=%C3%A4",
         {{"filename", "\xC3\xA4\xC3\x83\xC2\xA4"}}},
        // Plain sections mixed with extended ones stay literal.
        {"a; filename*0*=UTF-8''%C3%A4; filename*1=%41; filename*2*=%41",
         {{"filename", "\xC3\xA4%41A"}}},
        // A plain value beats sections wherever it stands.
        {"a; filename=a.txt; filename*0=b; filename*1=.txt", {{"filename", "a.txt"}}},
        {"a; filename*0=b; filename*1=.txt; filename=a.txt", {{"filename", "a.txt"}}},
        // A repeated section replaces the earlier one.
        {"a; n*0=x; n*1=y; n*0=z", {{"n", "zy"}}},
        {"a; n*0=\"q;1\"; n*1=\"2\"", {{"n", "q;12"}}},
        // Not a section number: stored under the whole remaining name.
        {"a; n*x=1; m**=UTF-8''%41; k*-1=2; j*99999999999=3",
         {{"n*x", "1"}, {"m*", "A"}, {"k*-1", "2"}, {"j*99999999999", "3"}}},
        {"a; n*=", {{"n", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderParameters(c.raw).params, c.params) << c.raw;
    }
}

TEST(HeaderParameters, DecodeExtendedValueWithoutCharsetIsUtf8) {
    EXPECT_EQ(HeaderParameters::decodeExtendedValue("iso-8859-1''%C3%A4", false),
              "iso-8859-1''\xC3\xA4");
    EXPECT_EQ(HeaderParameters::decodeExtendedValue("iso-8859-1''%E4", true), "\xC3\xA4");
    // An "=" escape is read too, as the quoted-printable decoder does.
    EXPECT_EQ(HeaderParameters::decodeExtendedValue("a=41", false), "aA");
}

} // namespace
} // namespace qp
