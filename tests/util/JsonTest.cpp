#include "util/Json.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qp {
namespace {

// Integers are read into signed 64-bit fields (ports, sizes): a number that does
// not fit must fail rather than wrap to some other value.
TEST(JsonReaders, Int64AcceptsOnlyValuesThatFit) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {R"({"n":993})", 993},
        {R"({"n":-5})", -5},
        {R"({"n":993.0})", 993},
        {R"({"n":1e3})", 1000},
        {R"({"n":9223372036854775807})", INT64_MAX},
        {R"({"n":-9223372036854775808})", INT64_MIN},
        {R"({"n":-9.223372036854775808e18})", INT64_MIN},
        // Past the top of the range: once as an unsigned integer, once as a float.
        {R"({"n":9223372036854775808})", std::nullopt},
        {R"({"n":18446744073709551615})", std::nullopt},
        {R"({"n":9.223372036854775808e18})", std::nullopt},
        {R"({"n":1e19})", std::nullopt},
        {R"({"n":-1e19})", std::nullopt},
        {R"({"n":1e300})", std::nullopt},
        {R"({"n":465.5})", std::nullopt},
        {R"({"n":"993"})", std::nullopt},
        {R"({"n":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        const Json json = json::parse(c.text);
        if (c.expected) {
            try {
                EXPECT_EQ(json::requireInt64(json, "n"), *c.expected) << c.text;
            } catch (const JsonDecodeError&) {
                ADD_FAILURE() << "rejected " << c.text;
            }
        } else {
            EXPECT_THROW(json::requireInt64(json, "n"), JsonDecodeError) << c.text;
        }
    }
}

// Nesting costs a stack frame per level wherever a value is copied, printed or
// compared, so a deep document must be refused before such a value exists.
std::string nested(std::size_t levels, const std::string& open, const std::string& close,
                   const std::string& inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

TEST(JsonParse, DeepDocumentsAreRefusedWhileParsing) {
    const std::string deepText = "The data couldn’t be read because it is nested too deeply.";
    const std::string invalidText = "The data couldn’t be read because it isn’t valid JSON.";
    struct Case {
        std::string text;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {nested(json::maxDepth, "[", "]"), std::nullopt},
        {nested(json::maxDepth - 1, R"({"a":)", "}", "[]"), std::nullopt},
        {nested(json::maxDepth + 1, "[", "]"), deepText},
        {nested(json::maxDepth, R"({"a":)", "}", "{}"), deepText},
        // About 300 KB: what overflowed the stack when the value was copied.
        {R"({"labels":[{"a":)" + nested(150000, "[", "]") + "}]}", deepText},
        {nested(150000, R"({"":)", "}"), deepText},
        // Malformed text past the limit is still refused for its depth first.
        {nested(200000, "[", "", ""), deepText},
        {nested(10, "[", "", ""), invalidText},
        {"", invalidText},
        {"[1] [2]", invalidText},
    };
    for (const auto& c : cases) {
        for (const bool selective : {false, true}) {
            try {
                const Json value =
                    selective ? json::parse(c.text, json::Selection{{"a"}}) : json::parse(c.text);
                EXPECT_FALSE(c.error) << c.text.substr(0, 40);
            } catch (const JsonDecodeError& error) {
                EXPECT_EQ(std::string(error.what()), c.error.value_or("accepted"))
                    << c.text.substr(0, 40);
            }
        }
    }
}

TEST(JsonParse, SelectionKeepsOnlyTheListedMembers) {
    const std::string text =
        R"({"labels":[{"id":"L1","name":"A","color":{"x":1}},{"id":"L2","extra":[1,2]},7],)"
        R"("payload":{"headers":[{"name":"To","value":"v"}],"body":"big"},)"
        R"("next":"t","nextPageToken":"n","id":"x","id":"y"})";
    struct Case {
        std::vector<std::string_view> paths;
        const char* expected;
    };
    const Case cases[] = {
        {{""}, nullptr}, // everything
        {{}, R"({})"},
        {{"labels.id"}, R"({"labels":[{"id":"L1"},{"id":"L2"},7]})"},
        {{"labels.id", "labels.name"}, R"({"labels":[{"id":"L1","name":"A"},{"id":"L2"},7]})"},
        {{"labels.color"}, R"({"labels":[{"color":{"x":1}},{},7]})"},
        {{"payload.headers"}, R"({"payload":{"headers":[{"name":"To","value":"v"}]}})"},
        {{"payload.headers.value"}, R"({"payload":{"headers":[{"value":"v"}]}})"},
        // A key that only starts like a listed path is not it; a repeated key:
        // the last value counts.
        {{"nextPageToken", "id"}, R"({"nextPageToken":"n","id":"y"})"},
        {{"next"}, R"({"next":"t"})"},
        {{"labels.id.deeper"}, R"({"labels":[{"id":"L1"},{"id":"L2"},7]})"},
    };
    for (const auto& c : cases) {
        const Json kept = json::parse(text, json::Selection{c.paths});
        const Json expected = c.expected ? json::parse(c.expected) : json::parse(text);
        EXPECT_EQ(kept, expected) << (c.expected ? c.expected : "everything");
    }
}

TEST(JsonParse, KeptValuesAreCounted) {
    // Four values kept: the root, the array and two elements; skipped members
    // do not count.
    const std::string text = R"({"a":[1,2],"skipped":[1,2,3,4,5,6,7,8,9]})";
    EXPECT_EQ(json::parse(text, json::Selection{{"a"}, 4}), json::parse(R"({"a":[1,2]})"));
    try {
        json::parse(text, json::Selection{{"a"}, 3});
        ADD_FAILURE() << "accepted";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(std::string(error.what()), "The data couldn’t be read because it is too large.");
    }
}

} // namespace
} // namespace qp
