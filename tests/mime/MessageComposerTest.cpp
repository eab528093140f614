/*
 * Checks what MessageComposer produces: whole messages from build, the helpers that format
 * addresses, media types and subjects, the reply and forward text, and withoutBcc. Every test
 * builds an OutgoingMessage from simpleMessage, changes one thing, and inspects the raw CRLF text.
 * It inspects that text either by slicing it with headerLines, bodyOf and boundaryOf, or by
 * reading it back with MIMEParser. These helpers rely on the header block ending at the first CRLF
 * CRLF. They also rely on the top-level Content-Type being the last header line.
 */
#include "mime/MessageComposer.hpp"

#include "EmailAddressPrinter.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MailDate.hpp"
#include "mime/MailEncoding.hpp"
#include "util/Base64.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qp {
namespace {

// 2026-12-13 21:05:09 UTC.
const Date sampleDate = Date::fromUnix(1797195909);

// Base message every test starts from: a From with a display name and one To without one, so both
// address forms appear in the header.
OutgoingMessage simpleMessage() {
    OutgoingMessage message;
    message.from = EmailAddress("Ann Example", "ann@example.com");
    message.to = {EmailAddress(std::nullopt, "bob@example.org")};
    message.subject = "Hello";
    message.body = "Hi Bob";
    return message;
}

// Splits the text before the first blank line at each CRLF. Folded continuation lines come back as
// entries of their own, which the withoutBcc test relies on.
std::vector<std::string> headerLines(const std::string& raw) {
    const size_t end = raw.find("\r\n\r\n");
    std::vector<std::string> lines;
    size_t start = 0;
    // end points at the CRLF that starts the blank line, so the last line stops exactly there. For
    // "A\r\n\r\n", end is 1, "A" is pushed, start becomes 3 and the loop stops.
    while (start < end) {
        size_t next = raw.find("\r\n", start);
        lines.push_back(raw.substr(start, next - start));
        start = next + 2;
    }
    return lines;
}

// The +4 skips the CRLF CRLF, so the body starts with its first byte.
std::string bodyOf(const std::string& raw) {
    return raw.substr(raw.find("\r\n\r\n") + 4);
}

// Takes the text after `boundary="` (10 characters) and drops the one closing quote, which is why
// the length subtracts 11 beyond at.
std::string boundaryOf(const std::string& contentTypeLine) {
    const size_t at = contentTypeLine.find("boundary=\"");
    return contentTypeLine.substr(at + 10, contentTypeLine.size() - at - 11);
}

// Pins the exact order and count of top-level fields for a plain text message.
TEST(MessageComposer, PlainMessageHeaderBlock) {
    OutgoingMessage message = simpleMessage();
    // An empty HTML string still yields a single text/plain body, not multipart.
    message.htmlBody = "";
    const std::string raw = MessageComposer::build(message, sampleDate);
    const std::vector<std::string> lines = headerLines(raw);
    ASSERT_EQ(lines.size(), 8u) << raw;
    EXPECT_EQ(lines[0], "From: \"Ann Example\" <ann@example.com>");
    EXPECT_EQ(lines[1], "To: bob@example.org");
    EXPECT_EQ(lines[2], "Subject: Hello");
    EXPECT_EQ(lines[3].rfind("Date: ", 0), 0u);
    // The date is checked by its length only.
    EXPECT_EQ(lines[3].size(), std::string("Date: Sun, 13 Dec 2026 21:05:09 +0000").size());
    EXPECT_EQ(lines[4].substr(0, 13), "Message-ID: <");
    // 13 characters of prefix, a 36-character UUID, then the domain taken from the From address.
    EXPECT_EQ(lines[4].size(), 13 + 36 + std::string("@example.com>").size());
    EXPECT_EQ(lines[4].substr(lines[4].size() - 13), "@example.com>");
    EXPECT_EQ(lines[5], "MIME-Version: 1.0");
    EXPECT_EQ(lines[6], "Content-Type: text/plain; charset=UTF-8");
    EXPECT_EQ(lines[7], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(bodyOf(raw), "SGkgQm9i\r\n");
}

// The domain comes after the last non-empty at-sign segment, or is the whole address without one,
// or falls back to localhost. Characters that could end the bracket or the line are dropped.
TEST(MessageComposer, MessageIDIsFreshLowerCaseUuidAtTheDomain) {
    struct Case {
        std::string from;
        std::optional<std::string> domain;
        std::string expectedDomain;
    };
    const Case cases[] = {
        {"ann@example.com", std::nullopt, "example.com"},
        {"a@b@mail.example.net@", std::nullopt, "mail.example.net"},
        {"nodomain", std::nullopt, "nodomain"},
        {"", std::nullopt, "localhost"},
        {"@@", std::nullopt, "localhost"},
        {"ann@example.com", std::string("given.example"), "given.example"},
        // What could break the id out of its brackets is not written.
        {"ann@exa mple>.com", std::nullopt, "example.com"},
        {"ann@example.com", std::string("x\r\n>y"), "xy"},
    };
    for (const auto& c : cases) {
        OutgoingMessage message = simpleMessage();
        message.from.address = c.from;
        const std::string raw = MessageComposer::build(
            message, sampleDate,
            c.domain ? std::optional<std::string_view>(*c.domain) : std::nullopt);
        const auto lines = headerLines(raw);
        std::string id;
        for (const auto& line : lines) {
            if (line.rfind("Message-ID: ", 0) == 0) {
                id = line.substr(12);
            }
        }
        // Two angle brackets, 36 UUID characters, one at sign, then the domain.
        ASSERT_EQ(id.size(), 2 + 36 + 1 + c.expectedDomain.size()) << c.from;
        // Offset 37 is just past '<' and the UUID, so the rest must be exactly "@domain>".
        EXPECT_EQ(id.substr(37), "@" + c.expectedDomain + ">") << c.from;
        for (char ch : id.substr(1, 36)) {
            EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || ch == '-');
        }
    }
    // Two builds of the same message at the same date still differ, so the id is drawn anew each
    // time.
    EXPECT_NE(MessageComposer::build(simpleMessage(), sampleDate),
              MessageComposer::build(simpleMessage(), sampleDate));
}

TEST(MessageComposer, BodyTree) {
    // Plain text only.
    OutgoingMessage message = simpleMessage();
    // A bare LF becomes CRLF, and an existing CRLF is not doubled.
    message.body = "a\nb\r\nc";
    std::string raw = MessageComposer::build(message, sampleDate);
    EXPECT_EQ(base64::decodeLenient(bodyOf(raw)), "a\r\nb\r\nc");

    // With HTML: multipart/alternative, plain part first.
    message.htmlBody = "<p>x</p>";
    raw = MessageComposer::build(message, sampleDate);
    auto lines = headerLines(raw);
    ASSERT_EQ(lines.back().rfind("Content-Type: multipart/alternative; boundary=\"=_qp_", 0), 0u)
        << raw;
    std::string boundary = boundaryOf(lines.back());
    // "=_qp_" is 5 characters, followed by 32 upper-case hex digits.
    EXPECT_EQ(boundary.size(), 5u + 32u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF", 5), std::string::npos);
    const std::string body = bodyOf(raw);
    const size_t plainAt = body.find("Content-Type: text/plain; charset=UTF-8");
    const size_t htmlAt = body.find("Content-Type: text/html; charset=UTF-8");
    EXPECT_LT(plainAt, htmlAt);
    // The closing delimiter adds 8 characters (CRLF, two dashes, two dashes, CRLF) to the
    // boundary. Finding it at size minus that puts it at the very end of the body.
    EXPECT_EQ(body.rfind("\r\n--" + boundary + "--\r\n"), body.size() - boundary.size() - 8);

    // With an attachment: multipart/mixed around the alternative part.
    message.attachments = {OutgoingAttachment(UUID::random(), "a.bin", "application/pdf", "xyz")};
    raw = MessageComposer::build(message, sampleDate);
    lines = headerLines(raw);
    ASSERT_EQ(lines.back().rfind("Content-Type: multipart/mixed; boundary=\"=_qp_", 0), 0u);
    const std::string mixed = boundaryOf(lines.back());
    const std::string inner = bodyOf(raw);
    // The mixed body starts directly with its delimiter, with no preamble, and its first part is
    // the alternative.
    EXPECT_EQ(
        inner.find("--" + mixed + "\r\nContent-Type: multipart/alternative; boundary=\"=_qp_"), 0u)
        << inner;
    EXPECT_NE(inner.find("\r\n--" + mixed +
                         "\r\nContent-Type: application/pdf; name=\"a.bin\"\r\n"
                         "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\neHl6\r\n--" +
                         mixed + "--\r\n"),
              std::string::npos)
        << inner;
    // Cuts out the first part's Content-Type line (past "--", the boundary and CRLF, 4 extra
    // characters) to show that the inner boundary differs from the outer one.
    EXPECT_NE(mixed, boundaryOf(inner.substr(0, inner.find("\r\n", mixed.size() + 4))));
}

// Pictures go with the HTML in multipart/related; a Content-ID that could
// end its header line, or is no msg-id at all, never reaches the message.
TEST(MessageComposer, InlinePicturesGoWithTheHTML) {
    OutgoingMessage message = simpleMessage();
    message.htmlBody = "<p><img src=\"cid:a@x\"></p>";
    // The second id carries a CRLF and a whole extra field. The third, "<>", has no id inside its
    // brackets.
    message.inlineParts = {
        {"a@x", "a.png", "image/png", std::string("\x89PNG\0\r\n", 7)},
        {"b@x>\r\nBcc: evil@example.org", "b.png", "image/png", "b"},
        {"<>", "c.png", "image/png", "c"},
    };
    message.attachments = {OutgoingAttachment(UUID::random(), "f.txt", "text/plain", "file")};
    const std::string raw = MessageComposer::build(message, sampleDate);
    // No line of the whole message may start with Bcc, in the header or in any part.
    EXPECT_EQ(raw.find("\r\nBcc:"), std::string::npos) << raw;
    const ParsedMessage parsed = MIMEParser::parse(raw);
    ASSERT_TRUE(parsed.htmlBody);
    EXPECT_EQ(*parsed.htmlBody, *message.htmlBody);
    EXPECT_EQ(parsed.textBody, "Hi Bob");
    const auto pictures = parsed.inlineImages();
    // Only two pictures come back: the "<>" part is dropped entirely.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].contentID, "a@x");
    EXPECT_EQ(pictures[0].data, message.inlineParts[0].data);
    EXPECT_EQ(pictures[0].filename, "a.png");
    // The CR, LF, closing bracket and space are removed and the rest of the id is kept.
    EXPECT_EQ(pictures[1].contentID, "b@xBcc:evil@example.org");
    // The file attachment stays a visible attachment next to the related part.
    ASSERT_EQ(parsed.visibleAttachments().size(), 1u);
    EXPECT_EQ(parsed.visibleAttachments()[0].filename, "f.txt");
    const std::string body = bodyOf(raw);
    EXPECT_NE(body.find("Content-Type: multipart/related; type=\"text/html\"; boundary="),
              std::string::npos);

    // Without HTML there is nothing to show them: they are left out.
    message.htmlBody.reset();
    EXPECT_TRUE(
        MIMEParser::parse(MessageComposer::build(message, sampleDate)).inlineImages().empty());
    // The picture's filename is absent too, so it was not turned into an ordinary attachment.
    EXPECT_EQ(MessageComposer::build(message, sampleDate).find("a.png"), std::string::npos);
}

// ASCII names are always quoted, with quote and backslash escaped. Non-ASCII names become an
// unquoted B encoded word. Address text loses whitespace and specials, and line breaks in a name
// become spaces.
TEST(MessageComposer, FormatAddress) {
    struct Case {
        EmailAddress address;
        std::string expected;
    };
    // An empty name string formats like a missing name: the bare address.
    EmailAddress spacesOnlyName;
    spacesOnlyName.name = "";
    spacesOnlyName.address = "a@x";
    const Case cases[] = {
        {EmailAddress(std::nullopt, "a@x"), "a@x"},
        {EmailAddress("Ann Example", "a@x"), "\"Ann Example\" <a@x>"},
        {EmailAddress("Ann", "a@x"), "\"Ann\" <a@x>"},
        {EmailAddress("Say \"hi\"", "a@x"), "\"Say \\\"hi\\\"\" <a@x>"},
        {EmailAddress("back\\slash", "a@x"), "\"back\\\\slash\" <a@x>"},
        {EmailAddress("Zo\xC3\xAB", "a@x"), "=?UTF-8?B?Wm/Dqw==?= <a@x>"},
        {EmailAddress(std::nullopt, "a b<c>,;\"()[]\\@x"), "abc@x"},
        {spacesOnlyName, "a@x"},
        {EmailAddress("Line\nBreak", "a@x\r\nBcc: evil@x"), "\"Line Break\" <a@xBcc:evil@x>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageComposer::formatAddress(c.address), c.expected) << c.expected;
    }
    // Entries are joined with ", ". A comma inside a quoted name does not split it.
    EXPECT_EQ(MessageComposer::formatAddressList(
                  {EmailAddress(std::nullopt, "a@x"), EmailAddress("B, C", "b@x")}),
              "a@x, \"B, C\" <b@x>");
}

// A field whose value is empty or only whitespace after cleaning is left out, except Subject,
// which is always written.
TEST(MessageComposer, SubjectAndThreadingHeaders) {
    struct Case {
        std::string subject;
        std::optional<std::string> inReplyTo;
        std::vector<std::string> references;
        std::vector<std::string> expectedLines;
    };
    const std::vector<Case> cases = {
        {"a\nb", std::nullopt, {}, {"Subject: a b"}},
        {"", std::nullopt, {}, {"Subject: "}},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         std::nullopt,
         {},
         {"Subject: =?UTF-8?B?R3LDvMOfZQ==?="}},
        {"s",
         std::string("<a@x>"),
         {"<r1@x>", "  ", "<r2@x>"},
         {"Subject: s", "In-Reply-To: <a@x>", "References: <r1@x> <r2@x>"}},
        {"s", std::string(" \r\n\t "), {"\r\n", ""}, {"Subject: s"}},
        // Ids must be ASCII: encoded words are not allowed in msg-id.
        {"s",
         std::string("<\xC3\xA4@x>"),
         {"<\xC3\xA4@x>", "<ok@x>"},
         {"Subject: s", "References: <ok@x>"}},
        {"s", std::string(" <a@x>\r\n"), {}, {"Subject: s", "In-Reply-To: <a@x>"}},
    };
    for (const auto& c : cases) {
        OutgoingMessage message = simpleMessage();
        message.subject = c.subject;
        message.inReplyTo = c.inReplyTo;
        message.references = c.references;
        const auto lines = headerLines(MessageComposer::build(message, sampleDate));
        std::vector<std::string> picked;
        for (const auto& line : lines) {
            // Collects only these three fields, in the order they appear in the header.
            for (const char* name : {"Subject:", "In-Reply-To:", "References:"}) {
                if (line.rfind(name, 0) == 0) {
                    picked.push_back(line);
                }
            }
        }
        EXPECT_EQ(picked, c.expectedLines) << c.subject;
    }
}

// Filenames are made ASCII and quote-free for name= and filename=. filename* carries the
// percent-encoded original in the cases below that add it.
TEST(MessageComposer, AttachmentHeaders) {
    struct Case {
        std::string filename;
        std::string mimeType;
        std::string contentType;
        std::string disposition;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "application/pdf", "application/pdf; name=\"report.pdf\"",
         "attachment; filename=\"report.pdf\""},
        {"Bericht \xC3\xBC.pdf", "IMAGE/PNG", "image/png; name=\"Bericht _.pdf\"",
         "attachment; filename=\"Bericht _.pdf\"; filename*=UTF-8''Bericht%20%C3%BC.pdf"},
        {"a\"b.txt", "text/plain", "text/plain; name=\"a_b.txt\"",
         "attachment; filename=\"a_b.txt\"; filename*=UTF-8''a%22b.txt"},
        {"../../etc/passwd", "application/octet-stream",
         "application/octet-stream; name=\"_.._etc_passwd\"",
         "attachment; filename=\"_.._etc_passwd\""},
        {"   ", "", "application/octet-stream; name=\"attachment\"",
         "attachment; filename=\"attachment\""},
        {"x.txt", "text/plain; charset=utf-8", "application/octet-stream; name=\"x.txt\"",
         "attachment; filename=\"x.txt\""},
        {"x.png", "png", "application/octet-stream; name=\"x.png\"",
         "attachment; filename=\"x.png\""},
        {"x\r\nContent-Type: text/html", "image/png\r\nX-Evil: 1",
         "application/octet-stream; name=\"x  Content-Type_ text_html\"",
         "attachment; filename=\"x  Content-Type_ text_html\""},
        {"x.bin", "image/png\n", "application/octet-stream; name=\"x.bin\"",
         "attachment; filename=\"x.bin\""},
        {"x.bin", "application/vnd.ms-excel.sheet.macroEnabled.12",
         "application/vnd.ms-excel.sheet.macroenabled.12; name=\"x.bin\"",
         "attachment; filename=\"x.bin\""},
    };
    for (const auto& c : cases) {
        OutgoingMessage message = simpleMessage();
        // One byte of data gives the four-character base64 line checked below.
        message.attachments = {OutgoingAttachment(UUID::random(), c.filename, c.mimeType, "d")};
        const std::string raw = MessageComposer::build(message, sampleDate);
        EXPECT_NE(raw.find("\r\nContent-Type: " + c.contentType + "\r\nContent-Disposition: " +
                           c.disposition + "\r\nContent-Transfer-Encoding: base64\r\n\r\nZA==\r\n"),
                  std::string::npos)
            << c.filename << "\n"
            << raw;
    }
}

// Only a bare lower-cased type/subtype passes. Parameters, whitespace, extra slashes, empty
// halves, a leading dash, non-ASCII bytes or a NUL give octet-stream.
TEST(MessageComposer, MediaTypeCheck) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string octet = "application/octet-stream";
    const Case cases[] = {
        {"image/png", "image/png"},
        {"IMAGE/PNG", "image/png"},
        {"application/vnd.a+json", "application/vnd.a+json"},
        {"text/plain; charset=utf-8", octet},
        {"", octet},
        {"png", octet},
        {"image/png ", octet},
        {" image/png", octet},
        {"image/png\n", octet},
        {"image/png\r\nBcc: x@y", octet},
        {"image/png/x", octet},
        {"/png", octet},
        {"image/", octet},
        {"-image/png", octet},
        {"image/\xC3\xA4", octet},
        {std::string("image/png\0", 10), octet},
        {"a/" + std::string(127, 'b'), "a/" + std::string(127, 'b')},
        {"a/" + std::string(128, 'b'), octet},
    };
    // A 127-character subtype is kept and a 128-character one falls back.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageComposer::attachmentMediaType(c.input), c.expected) << c.input;
    }
}

// Re: is added unless the subject already starts with re: in any case. Fwd: is skipped for fw: or
// fwd:. A leading space or a missing colon defeats the check.
TEST(MessageComposer, ReplyAndForwardSubjects) {
    struct Case {
        std::string subject;
        std::string reply;
        std::string forward;
    };
    const Case cases[] = {
        {"Hello", "Re: Hello", "Fwd: Hello"},
        {"RE: x", "RE: x", "Fwd: RE: x"},
        {"re:x", "re:x", "Fwd: re:x"},
        {"Aw: x", "Re: Aw: x", "Fwd: Aw: x"},
        {"FW: x", "Re: FW: x", "FW: x"},
        {"fwd: x", "Re: fwd: x", "fwd: x"},
        {"Fwd x", "Re: Fwd x", "Fwd: Fwd x"},
        {" Re: x", "Re:  Re: x", "Fwd:  Re: x"},
        {"", "Re: ", "Fwd: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageComposer::replySubject(c.subject), c.reply) << c.subject;
        EXPECT_EQ(MessageComposer::forwardSubject(c.subject), c.forward) << c.subject;
    }
}

// Every line gets "> ", including the empty one after a trailing newline. CRLF and LF both break
// lines and a lone CR does not. A missing date leaves "On ," and a missing sender reads "someone".
TEST(MessageComposer, QuotedReply) {
    struct Case {
        std::string body;
        std::optional<EmailAddress> from;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\n\nb\n", EmailAddress("Ann", "a@x"), "\n\nOn , Ann <a@x> wrote:\n> a\n> \n> b\n> "},
        {"a\r\n\r\nb\r\n", EmailAddress(std::nullopt, "a@x"),
         "\n\nOn , a@x wrote:\n> a\n> \n> b\n> "},
        {"", std::nullopt, "\n\nOn , someone wrote:\n> "},
        {"a\rb", std::nullopt, "\n\nOn , someone wrote:\n> a\rb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageComposer::quotedReply(c.body, c.from, std::nullopt), c.expected);
    }
    // 21:05 UTC is 22:05 in Berlin in December, which en_US prints on a 12-hour clock as 10:05.
    const std::string dated = MessageComposer::quotedReply("x", EmailAddress("Ann", "a@x"),
                                                           sampleDate, "en_US", "Europe/Berlin");
    EXPECT_EQ(dated.substr(0, 2), "\n\n");
    // Medium date, short time: the exact text (spaces, "at") is the locale data's.
    EXPECT_NE(dated.find("On Dec 13, 2026"), std::string::npos) << dated;
    EXPECT_NE(dated.find("10:05"), std::string::npos) << dated;
    EXPECT_NE(dated.find(", Ann <a@x> wrote:\n> x"), std::string::npos) << dated;
}

// Encoded words are decoded and quotes around display names are removed. Missing fields leave
// empty From, Subject and To lines.
TEST(MessageComposer, ForwardBody) {
    ParsedMessage message;
    message.headers = MIMEHeaders({{"From", "=?utf-8?q?J=C3=B6rg?= <j@x>, k@x"},
                                   {"Subject", "=?utf-8?q?Gr=C3=BC=C3=9Fe?="},
                                   {"To", "\"A, B\" <ab@x>"}});
    const std::string expected = "\n\n---------- Forwarded message ---------\n"
                                 "From: J\xC3\xB6rg <j@x>, k@x\n"
                                 "Subject: Gr\xC3\xBC\xC3\x9F"
                                 "e\n"
                                 "To: A, B <ab@x>\n\n"
                                 "the text";
    EXPECT_EQ(MessageComposer::forwardBody(message, "the text"), expected);

    // A Date that does not parse is left out, so the text is unchanged.
    message.headers.fields.push_back({"Date", "not a date"});
    EXPECT_EQ(MessageComposer::forwardBody(message, "the text"), expected);

    message.headers.fields.back().value = "Tue, 1 Jul 2003 10:52:37 +0200";
    const std::string withDate = MessageComposer::forwardBody(message, "the text");
    const std::string dateLine =
        "Date: " + MailDate::format(*MailDate::parse("Tue, 1 Jul 2003 10:52:37 +0200")) + "\n";
    // A parsed Date is reformatted and placed between From and Subject.
    EXPECT_NE(withDate.find("k@x\n" + dateLine + "Subject: "), std::string::npos) << withDate;

    EXPECT_EQ(MessageComposer::forwardBody(ParsedMessage{}, ""),
              "\n\n---------- Forwarded message ---------\nFrom: \nSubject: \nTo: \n\n");
}

TEST(MessageComposer, AttachmentLimit) {
    // 25 × 1024 × 1024 bytes.
    EXPECT_EQ(MessageComposer::maxAttachmentBytes, 26214400);
}

} // namespace
} // namespace qp

namespace qp {
namespace {

TEST(MessageComposerWithoutBcc, DropsTheWholeFieldAndNothingElse) {
    // Forty named addresses are too long for one line, so the field must fold.
    std::vector<EmailAddress> many;
    for (int i = 0; i < 40; ++i) {
        many.emplace_back("Person " + std::to_string(i), "p" + std::to_string(i) + "@x.test");
    }
    struct Case {
        std::vector<EmailAddress> to;
        std::vector<EmailAddress> bcc;
    };
    const Case cases[] = {
        {{EmailAddress(std::nullopt, "bob@example.org")}, {}},
        {{EmailAddress(std::nullopt, "bob@example.org")}, {EmailAddress("Eve", "eve@x.test")}},
        {{}, many}, // folded over many lines, right after From
        {many, many},
    };
    for (const auto& c : cases) {
        OutgoingMessage message = simpleMessage();
        message.to = c.to;
        message.bcc = c.bcc;
        const std::string built = MessageComposer::build(message, sampleDate);
        const std::string submitted = MessageComposer::withoutBcc(built);
        // What is left is every line of the built message but the Bcc field's.
        std::vector<std::string> expected;
        bool inBcc = false;
        for (const auto& line : headerLines(built)) {
            // A line belongs to Bcc if it starts the field or continues it with a leading space or
            // tab right after Bcc lines.
            inBcc = line.starts_with("Bcc:") || (inBcc && (line[0] == ' ' || line[0] == '\t'));
            if (!inBcc) {
                expected.push_back(line);
            }
        }
        EXPECT_EQ(headerLines(submitted), expected);
        // More than one line is removed exactly when there are several Bcc recipients, so only
        // then is the field folded.
        EXPECT_EQ(headerLines(built).size() - expected.size() > 1, c.bcc.size() > 1);
        // The blank line and the body stay byte for byte the same.
        EXPECT_EQ(submitted.substr(submitted.find("\r\n\r\n")),
                  built.substr(built.find("\r\n\r\n")));
        EXPECT_EQ(submitted.find("Bcc:"), std::string::npos);
        EXPECT_EQ(submitted.find("eve@x.test"), std::string::npos);
    }
    // Bytes that end with the field, and bytes without a header end.
    EXPECT_EQ(MessageComposer::withoutBcc("From: a@x\r\nBcc: b@x\r\n c@x\r\n\r\nbody"),
              "From: a@x\r\n\r\nbody");
    // With no header end, the field is dropped together with the CRLF before it.
    EXPECT_EQ(MessageComposer::withoutBcc("From: a@x\r\nBcc: b@x"), "From: a@x");
}

} // namespace
} // namespace qp
