/*
 * Round-trips mailbox names through ModifiedUTF7::encode and decode, and checks that decode
 * returns any part it cannot interpret unchanged.
 */
#include "imap/ModifiedUTF7.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(ModifiedUTF7Test, EncodesAndDecodesBack) {
    // "&" is written as "&-", non-ASCII and control characters go into "&...-" runs, characters
    // outside the BMP become a surrogate pair inside one run, and printable ASCII such as "~/,-"
    // stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INBOX", "INBOX"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"éé", "&AOkA6Q-"},
        {"日本語", "&ZeVnLIqe-"},
        {"a\U0001F600b", "a&2D3eAA-b"},
        {"tab\there", "tab&AAk-here"},
        {"line\nfeed", "line&AAo-feed"},
        {"~/,-", "~/,-"},
        {"", ""},
        {"Ω&Ω", "&A6k-&-&A6k-"},
    };
    for (const auto& [name, wire] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ModifiedUTF7::encode(name), wire);
        EXPECT_EQ(ModifiedUTF7::decode(wire), name);
    }
}

TEST(ModifiedUTF7Test, DecodingKeepsWhatItCannotRead) {
    // Malformed runs are kept verbatim: a run with no closing "-", an odd byte count and a lone
    // surrogate. Valid runs next to them still decode, and input without "&" passes through even
    // when it is non-ASCII.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a&b", "a&b"},
        {"&-", "&"},
        {"&!!!-", "&!!!-"},
        {"&AOk", "&AOk"},   // no closing "-"
        {"&AA-", "&AA-"},   // one byte: not UTF-16
        {"&2D0-", "&2D0-"}, // a lone high surrogate
        {"x&AOk-y&-z", "xéy&z"},
        {"Grüße", "Grüße"},         // no "&": returned as it is
        {"&APw-&AOk,-", "ü&AOk,-"}, // "," stands for "/" but must still decode
    };
    for (const auto& [wire, name] : cases) {
        SCOPED_TRACE(wire);
        EXPECT_EQ(ModifiedUTF7::decode(wire), name);
    }
}

} // namespace
} // namespace qp
