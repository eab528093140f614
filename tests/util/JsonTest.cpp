#include "util/Json.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace qp
