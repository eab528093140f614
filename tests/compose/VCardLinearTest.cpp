// The vCard reader's work grows with its input, not faster: counted in bytes
// allocated at one size and at four times it, never in seconds.
#include "app/compose/VCardReader.hpp"
#include "linear/AllocationCounter.hpp"

#include <gtest/gtest.h>
#include <string>

namespace qp {
namespace {

using test::AllocationCounter;

std::size_t bytesAllocatedReading(const std::string& cards) {
    AllocationCounter counter;
    const auto contacts = readVCards(cards);
    const std::size_t bytes = counter.bytes();
    EXPECT_EQ(contacts.size(), 1u);
    return bytes;
}

// A card whose one value is joined from `lines` soft line breaks.
std::string softBreaks(const std::string& head, std::size_t lines) {
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n" + head;
    for (std::size_t i = 0; i < lines; ++i) {
        card += "=41=42=43=44=45=46=\r\n";
    }
    return card + "x@example.test\r\nEND:VCARD\r\n";
}

TEST(VCardLinearTest, SoftLineBreaksCostLinearWork) {
    const std::string heads[] = {
        "EMAIL;ENCODING=QUOTED-PRINTABLE:",
        // The mark folded over two lines, and behind a quoted colon.
        "EMAIL;X-A=\"a:b\";ENCODING=QUOTED-\r\n PRINTABLE:",
        // No colon at all, or none outside quotes: the whole line is the
        // parameters.
        "X-QUOTED-PRINTABLE",
        "EMAIL;ENCODING=QUOTED-PRINTABLE;X-NOTE=\"open:",
    };
    for (const auto& head : heads) {
        const std::size_t once = bytesAllocatedReading(softBreaks(head, 2'000));
        const std::size_t fourfold = bytesAllocatedReading(softBreaks(head, 8'000));
        // Four times the input, about four times the bytes; rescanning the
        // line after every break made it sixteen.
        EXPECT_LT(fourfold, once * 6) << head;
    }
}

TEST(VCardLinearTest, SoftLineBreaksJoinOnlyQuotedPrintableValues) {
    const struct {
        const char* card;
        QStringList emails;
    } cases[] = {
        {"EMAIL;ENCODING=QUOTED-PRINTABLE:a=\r\nb@x.test\r\n", {"ab@x.test"}},
        {"EMAIL;X-A=\"a:b\";ENCODING=QUOTED-\r\n PRINTABLE:c=\r\nd@x.test\r\n", {"cd@x.test"}},
        {"EMAIL;quoted-printable:a=\r\n=62=\r\n@x.test\r\n", {"ab@x.test"}},
        // The mark in the value, or in a quoted parameter before the colon
        // that ends the head, is not a parameter of the line.
        {"EMAIL:QUOTED-PRINTABLE=\r\nEMAIL:b@x.test\r\n", {"QUOTED-PRINTABLE=", "b@x.test"}},
        {"EMAIL;X-A=\"x\":QUOTED-PRINTABLE=\r\nEMAIL:b@x.test\r\n",
         {"QUOTED-PRINTABLE=", "b@x.test"}},
        // A break after a break; an empty line ends the value.
        {"EMAIL;QUOTED-PRINTABLE:a=\r\n=\r\nb@x.test\r\n", {"ab@x.test"}},
        {"EMAIL;QUOTED-PRINTABLE:a=\r\n\r\nEMAIL:b@x.test\r\n", {"a", "b@x.test"}},
    };
    for (const auto& c : cases) {
        const auto contacts = readVCards(std::string("BEGIN:VCARD\r\n") + c.card + "END:VCARD\r\n");
        ASSERT_EQ(contacts.size(), 1u) << c.card;
        EXPECT_EQ(contacts[0].emails, c.emails) << c.card;
    }
}

} // namespace
} // namespace qp
