/*
 * Checks two static helpers of SMTPClient without any network: dataBody, which turns a message
 * into the bytes sent after DATA, and validateAddress, which returns its argument or throws. Each
 * test walks a table of inputs, compares the exact result and streams the row's name or input, so
 * a failure says which case broke. No connection, peer or settings are involved.
 */
#include "model/MailError.hpp"
#include "smtp/SMTPClient.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// One row: name labels the failure, message is the input, and sent is the exact output expected,
// terminator included.
struct BodyCase {
    const char* name;
    std::string message;
    std::string sent;
};

// In every row, a bare CR, a bare LF and a CR LF each come out as one CR LF, and a dot that begins
// any line is doubled. Dots elsewhere stay single. The result ends with CR LF dot CR LF, and a
// missing final line end is added first. For example, "a\r.\r\nb" becomes the lines "a", ".." and
// "b", then the terminator.
TEST(SMTPClientDataBody, LineEndsDotsAndTerminator) {
    const BodyCase cases[] = {
        {"bare LF becomes CR LF, leading dot doubled", "a\n.b\r\n", "a\r\n..b\r\n.\r\n"},
        {"empty message", "", "\r\n.\r\n"},
        {"one byte", "x", "x\r\n.\r\n"},
        {"ends in CR LF already", "x\r\n", "x\r\n.\r\n"},
        {"dot as the very first byte", ".x", "..x\r\n.\r\n"},
        {"a lone dot line", "a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"dots inside a line stay single", "a.b\r\n x.", "a.b\r\n x.\r\n.\r\n"},
        {"empty lines kept", "\n\n", "\r\n\r\n.\r\n"},
        // A bare CR ends a line, so what follows it is read as a new line by
        // every receiver alike.
        {"bare CR becomes CR LF", "a\rb", "a\r\nb\r\n.\r\n"},
        {"dot after a bare CR is stuffed", "a\r.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"the smuggling sequence LF dot CR LF", "a\n.\r\nMAIL FROM:<x@y>",
         "a\r\n..\r\nMAIL FROM:<x@y>\r\n.\r\n"},
        {"CR LF dot CR alone", "a\r\n.\rb", "a\r\n..\r\nb\r\n.\r\n"},
        {"CR CR LF", "a\r\r\nb", "a\r\n\r\nb\r\n.\r\n"},
        {"trailing bare CR", "a\r", "a\r\n.\r\n"},
        {"LF CR", "a\n\rb", "a\r\n\r\nb\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SMTPClient::dataBody(c.message), c.sent) << c.name;
    }
}

// Text already written with CR LF throughout keeps every byte except that a line starting with
// ".." gains a third dot. Its own trailing CR LF is not doubled before the terminator.
TEST(SMTPClientDataBody, ComposedTextIsUnchangedButForTheTerminator) {
    const std::string composed = "From: a@example.com\r\nSubject: x\r\n\r\n..dots\r\nbody\r\n";
    EXPECT_EQ(SMTPClient::dataBody(composed),
              "From: a@example.com\r\nSubject: x\r\n\r\n...dots\r\nbody\r\n.\r\n");
}

TEST(SMTPClientAddress, AcceptsPlainAndInternationalAddresses) {
    for (const std::string address :
         {"a@b", "user.name+tag@example.com", "j\u00FCrgen@b\u00FCcher.example",
          "\u7528\u6237@\u4F8B\u5B50.\u516C\u53F8", "o'brien@example.ie", "a!#$%&*=?^_`{|}~@x"}) {
        // validateAddress hands back a reference to its argument. Comparing addresses shows that
        // the same string object came back, and that an address with non-ASCII letters or unusual
        // punctuation passes unchanged.
        EXPECT_EQ(&SMTPClient::validateAddress(address), &address) << address;
    }
}

// Each row breaks the plain local@domain shape or holds something that could end or split a MAIL
// or RCPT line. These include whitespace of any kind (ASCII, Unicode separators, no-break and
// ideographic spaces), a missing or second @, brackets, quotes, commas, a domain literal, and
// bytes that are not valid UTF-8.
TEST(SMTPClientAddress, RefusesWhatCouldBreakTheCommand) {
    const std::string refused[] = {
        "",
        "a b@example.com",
        "a@@example.com",
        "a@b@example.com",
        "<a@example.com>",
        "a@",
        "@example.com",
        "plain",
        "a,b@example.com",
        "a;b@example.com",
        "\"a\"@example.com",
        "a(b)@example.com",
        "a@[127.0.0.1]",
        "a\\b@example.com",
        "a@example.com\n",
        "a@example.com\r\nRCPT TO:<evil@example.net>",
        "a@exa\rmple.com",
        "a\tb@example.com",
        "a@example.com\v",
        "a@example.com\f",
        "a@example.com\u0085",            // next line
        "a@example.com\u2028",            // line separator
        "a@example.com\u2029",            // paragraph separator
        "a\u00A0b@example.com",           // no-break space
        "a\u3000b@example.com",           // ideographic space
        std::string("a@exam\xFFple.com"), // not UTF-8
        std::string("a@ex\xC0\x8A.com"),  // an overlong LF
    };
    for (const auto& address : refused) {
        try {
            // Returning normally means the address was accepted, which this test counts as a
            // failure. A refusal must be a MailError of kind unsupported whose text quotes the
            // address in curly quotes.
            SMTPClient::validateAddress(address);
            ADD_FAILURE() << "accepted: " << address;
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::unsupported) << address;
            EXPECT_EQ(error.what(),
                      "\u201C" + address + "\u201D isn\u2019t a valid email address.");
        }
    }
}

} // namespace
} // namespace qp
