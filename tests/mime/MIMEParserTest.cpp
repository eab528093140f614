/*
 * Exercises the MIME parser from its smallest pieces upward: header splitting and unfolding, the
 * typed header accessors, the multipart delimiter scan, the recursive walk that fills textBody,
 * htmlBody and attachments, the depth and part-count limits, and filename sanitizing. Most tests
 * are tables of cases run in a loop, and each row's name is streamed into its expectations so that
 * a failure names the row. Whole messages are built as strings, usually through crlf, and handed
 * to MIMEParser::parse. The splitting helpers and sanitizeFilename are also called directly, with
 * the multipart tests using the fixed boundary "b".
 */
#include "mime/MIMEParser.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using Fields = std::vector<MIMEHeaders::Field>;

// Lines joined with CR LF, the way messages travel.
std::string crlf(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        out.append(line);
        // Every line gets a terminator, the last one included, so crlf({"a", ""}) yields
        // "a\r\n\r\n". An empty entry in the list is how callers write the blank line that ends a
        // header block.
        out += "\r\n";
    }
    return out;
}

TEST(MIMEParserHeaders, SplitAndUnfold) {
    // Each row gives the raw input, the fields splitHeaders should return in order, and the body
    // left after the first blank line.
    struct Case {
        const char* name;
        std::string raw;
        Fields fields;
        std::string body;
    };
    // The rows pin down several rules. A blank line ends the header block whether it is LF, CR LF,
    // or a lone CR at the very start. Folded lines are joined with one space after trimming. Input
    // with no blank line is all header. A Latin-1 header block comes out as UTF-8.
    const Case cases[] = {
        {"CR LF",
         "Subject: hi\r\nFrom: a@b\r\n\r\nbody\r\n",
         {{"Subject", "hi"}, {"From", "a@b"}},
         "body\r\n"},
        {"bare LF",
         "Subject: hi\nFrom: a@b\n\nbody\n",
         {{"Subject", "hi"}, {"From", "a@b"}},
         "body\n"},
        {"continuation", "Subject: a\r\n  b\r\n\r\n", {{"Subject", "a b"}}, ""},
        {"tab continuation, trimmed", "Subject: a \r\n\t b\t\r\n\r\nx", {{"Subject", "a b"}}, "x"},
        {"folded value that starts on the next line",
         "Subject:\r\n b\r\n\r\n",
         {{"Subject", "b"}},
         ""},
        {"line without a colon is skipped, continuation goes on",
         "Subject: a\r\ngarbage\r\n c\r\n\r\n",
         {{"Subject", "a c"}},
         ""},
        {"continuation before any field is ignored", " lost\r\nA: 1\r\n\r\n", {{"A", "1"}}, ""},
        {"no blank line: all header", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
        {"starts with LF", "\nA: 1\n", {}, "A: 1\n"},
        {"starts with CR LF", "\r\nA: 1\r\n", {}, "A: 1\r\n"},
        {"starts with CR", "\rA", {}, "A"},
        {"empty", "", {}, ""},
        {"name and value trimmed, first colon splits", " X-A :  b: c \r\n\r\n", {}, ""},
        {"duplicates stay in order", "To: a\r\nTo: b\r\n\r\n", {{"To", "a"}, {"To", "b"}}, ""},
        {"Latin-1 header block", "Subject: caf\xE9\r\n\r\n", {{"Subject", "caf\xC3\xA9"}}, ""},
        {"blank line right at the end", "A: 1\n\n", {{"A", "1"}}, ""},
        {"LF then CR at the very end is no separator", "A: 1\n\r", {{"A", "1"}}, ""},
    };
    // EXPECT rather than ASSERT, so one failing row still lets the remaining rows run.
    for (const auto& c : cases) {
        const auto split = MIMEParser::splitHeaders(c.raw);
        EXPECT_EQ(split.headers.fields, c.fields) << c.name;
        EXPECT_EQ(split.body, c.body) << c.name;
    }
    // A leading blank makes " X-A :" a continuation with nothing to continue.
    const auto odd = MIMEParser::splitHeaders("X-A : b: c \r\n\r\n");
    // Without the leading blank, the same line splits at its first colon only. The value keeps the
    // second colon, and both name and value lose their surrounding blanks.
    EXPECT_EQ(odd.headers.fields, (Fields{{"X-A", "b: c"}}));
}

TEST(MIMEParserHeaders, Accessors) {
    // The decoded accessors sit on top of the raw fields. Name lookups ignore case, and encoded
    // words are decoded. Address lists are parsed so that a decoded display name stays a name.
    // Missing or unreadable fields give empty results or nullopt instead of errors.
    const ParsedMessage message = MIMEParser::parse(crlf({
        "Subject: =?UTF-8?Q?caf=C3=A9?= time",
        "from: =?utf-8?q?J=C3=B6rg?= <jorg@example.org>",
        "To: a@example.org, \"B, b\" <b@example.org>",
        "To: later@example.org",
        "Cc: =?utf-8?q?Evil=2C_<boss@bank.example>?= <evil@example.net>",
        "Message-ID:  <id@host> ",
        "References: <a@x>  <b@x>\t<c@x>",
        "Date: Mon, 14 Dec 2026 18:00:00 +0000",
        "",
        "body",
    }));
    EXPECT_EQ(message.subject(), "caf\xC3\xA9 time");
    ASSERT_EQ(message.from().size(), 1u);
    EXPECT_EQ(message.from()[0].fullDisplay(), "J\xC3\xB6rg <jorg@example.org>");
    const auto to = message.to();
    ASSERT_EQ(to.size(), 2u); // only the first To field is read
    // The quoted display name "B, b" holds a comma, yet the list still has two entries, so a comma
    // inside quotes does not split addresses.
    EXPECT_EQ(to[1].address, "b@example.org");
    // An encoded display name cannot smuggle in another address.
    const auto cc = message.cc();
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(cc[0].address, "evil@example.net");
    EXPECT_TRUE(message.replyTo().empty());
    // Blanks around the Message-ID are trimmed, but its angle brackets are kept.
    EXPECT_EQ(message.messageID(), "<id@host>");
    // References are split on runs of spaces and tabs alike.
    EXPECT_EQ(message.references(), (std::vector<std::string>{"<a@x>", "<b@x>", "<c@x>"}));
    ASSERT_TRUE(message.date().has_value());
    // Indexing the header block ignores case and returns the value as written, with encoded words
    // untouched; decoded applies the same decoding that subject uses.
    EXPECT_EQ(message.headers["SUBJECT"], "=?UTF-8?Q?caf=C3=A9?= time");
    EXPECT_EQ(message.headers.decoded("subject"), "caf\xC3\xA9 time");
    EXPECT_EQ(message.headers["X-Missing"], std::nullopt);

    // A Date the parser cannot read gives nullopt rather than an error. Absent fields give an
    // empty subject, no message ID and empty lists.
    const ParsedMessage bare = MIMEParser::parse("Date: yesterday\r\n\r\n");
    EXPECT_EQ(bare.subject(), "");
    EXPECT_EQ(bare.date(), std::nullopt);
    EXPECT_EQ(bare.messageID(), std::nullopt);
    EXPECT_TRUE(bare.references().empty());
    EXPECT_TRUE(bare.from().empty());
}

TEST(MIMEParserMultipart, SplitsAtDelimiterLines) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> parts;
    };
    // A delimiter is a whole line of "--" plus the boundary, and trailing blanks may follow it.
    // The closing delimiter adds "--". The line break just before a delimiter belongs to the
    // delimiter, so only that one is stripped from a part. Text after the closing delimiter is
    // ignored, and so is text before the first delimiter.
    const Case cases[] = {
        {"preamble and epilogue dropped",
         "pre\r\n--b\r\none\r\n--b\r\ntwo\r\n--b--\r\nepi",
         {"one", "two"}},
        {"bare LF", "--b\none\n--b--\n", {"one"}},
        {"only that CR LF is removed", "--b\r\none\r\n\r\n--b--", {"one\r\n"}},
        {"boundary followed by text is content",
         "--b\r\nx\r\n--b-extra\r\ny\r\n--b--",
         {"x\r\n--b-extra\r\ny"}},
        {"trailing blanks after the delimiter", "--b \t\r\nx\r\n--b-- \r\n", {"x"}},
        {"empty part kept", "--b\r\n--b\r\nx\r\n--b--", {"", "x"}},
        {"no closing delimiter keeps the last part unstripped",
         "--b\r\nx\r\n--b\r\ny\r\n",
         {"x", "y\r\n"}},
        {"no closing delimiter, nothing after the last one", "--b\r\nx\r\n--b\r\n", {"x"}},
        {"never the boundary", "just text\r\n", {}},
        {"delimiter inside a line is content", "--b\r\na --b\r\n--b--", {"a --b"}},
        {"nothing after the closing delimiter counts", "--b\r\nx\r\n--b--\r\n--b\r\ny", {"x"}},
    };
    for (const auto& c : cases) {
        const auto split = MIMEParser::splitMultipart(c.body, "b");
        // The parts are copied into a vector of strings so they compare directly with the expected
        // list.
        EXPECT_EQ(std::vector<std::string>(split.parts.begin(), split.parts.end()), c.parts)
            << c.name;
    }
    EXPECT_FALSE(MIMEParser::splitMultipart("just text\r\n", "b").hasDelimiter);
    // "--bb" is not a delimiter for boundary "b", and neither is a "--b" that does not start its
    // line. A closing delimiter on its own still counts as finding one.
    EXPECT_FALSE(MIMEParser::splitMultipart("a --b\r\n--bb\r\n", "b").hasDelimiter);
    EXPECT_TRUE(MIMEParser::splitMultipart("a\r\n--b--\r\n", "b").hasDelimiter);
}

// Bodies that make a substring search for the delimiter quadratic: the scan
// compares each line's start once, so it never compares more bytes than the
// body holds.
TEST(MIMEParserMultipart, ScanComparesEachByteAtMostOnce) {
    // With n at 20000, a scan that retried the delimiter at every offset would make on the order
    // of n squared byte comparisons. The byte-count bound below therefore separates a line-start
    // scan from a quadratic one.
    const size_t n = 20000;
    struct Case {
        std::string name;
        std::string boundary;
        std::string body;
    };
    // The boundary is n-1 dashes followed by x, so every run of dashes looks like a delimiter
    // until the final byte.
    const std::string dashes(n - 1, '-');
    std::string prefixLines;
    for (int i = 0; i < 200; ++i) {
        // Each line is "--" plus n-2 dashes, which is one dash short of the delimiter's n+1
        // leading dashes. A comparison therefore runs through nearly the whole line before it
        // fails, and there are 200 such lines.
        prefixLines += "--" + dashes.substr(0, n - 2) + "\r\n";
    }
    const Case cases[] = {
        {"a boundary of dashes over twice as many dashes", dashes + "x", std::string(2 * n, '-')},
        {"lines that each almost hold the delimiter", dashes + "x", prefixLines},
        {"the delimiter after text on every line", "b",
         [] {
             std::string body;
             for (int i = 0; i < 1000; ++i) {
                 body += "x--b x--b\n";
             }
             return body;
         }()},
    };
    for (const auto& c : cases) {
        const auto split = MIMEParser::splitMultipart(c.body, c.boundary);
        EXPECT_FALSE(split.hasDelimiter) << c.name;
        // bytesCompared counts the bytes the scan compared; keeping it at or below the body size
        // shows that no byte was compared twice.
        EXPECT_LE(split.bytesCompared, c.body.size()) << c.name;
    }
}

// A multipart whose boundary appears only inside lines has no delimiter: its
// body is kept whole as an attachment instead of vanishing as preamble.
TEST(MIMEParserMultipart, BoundaryOnlyInsideLinesKeepsTheBody) {
    const std::string bodies[] = {
        "see --b here\r\n",
        "x--b\r\nmore\r\n",
        "--bx\r\n--b-\r\n",
    };
    for (const auto& body : bodies) {
        const ParsedMessage message =
            MIMEParser::parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n" + body);
        // With no delimiter, the multipart becomes a single attachment. Its type is the
        // multipart's own, and its data is the body unchanged.
        ASSERT_EQ(message.attachments.size(), 1u) << body;
        EXPECT_EQ(message.attachments[0].mimeType, "multipart/mixed") << body;
        EXPECT_EQ(message.attachments[0].data, body);
    }
}

TEST(MIMEParserWalk, BodiesAndAttachments) {
    // The html part is decoded from quoted-printable, and then its ISO-8859-1 text is converted to
    // UTF-8. The one Latin-1 byte therefore comes out as a two-byte sequence.
    const std::string alternative = crlf({
        "Content-Type: multipart/alternative; boundary=\"alt\"",
        "",
        "--alt",
        "Content-Type: text/plain; charset=utf-8",
        "",
        "plain",
        "--alt",
        "Content-Type: text/html; charset=iso-8859-1",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "<p>caf=E9</p>",
        "--alt--",
    });
    const ParsedMessage both = MIMEParser::parse(alternative);
    // In multipart/alternative, the plain part and the html part fill textBody and htmlBody, and
    // neither one is listed as an attachment.
    EXPECT_EQ(both.textBody, "plain");
    EXPECT_EQ(both.htmlBody, "<p>caf\xC3\xA9</p>");
    EXPECT_TRUE(both.attachments.empty());

    const ParsedMessage mixed = MIMEParser::parse(crlf({
        "Content-Type: multipart/mixed; boundary=m",
        "",
        "--m",
        "",
        "first",
        "--m",
        "Content-Type: image/png",
        "Content-Transfer-Encoding: base64",
        "",
        "iVBO",
        "Rw==",
        "--m",
        "Content-Type: text/plain",
        "",
        "second",
        "--m",
        "Content-Type: text/html",
        "",
        "<b>1</b>",
        "--m",
        "Content-Type: text/html",
        "",
        "<b>2</b>",
        "--m--",
    }));
    // The first part has no headers and is read as plain text. Text parts are joined with a blank
    // line between them. Only the first html part becomes htmlBody, and the second falls through
    // to the attachments.
    EXPECT_EQ(mixed.textBody, "first\n\nsecond");
    EXPECT_EQ(mixed.htmlBody, "<b>1</b>");
    ASSERT_EQ(mixed.attachments.size(), 2u);
    // An attachment without a name gets "attachment-" plus its position among the attachments,
    // counting from 1, while the first one's id is 0.
    EXPECT_EQ(mixed.attachments[0].filename, "attachment-1");
    EXPECT_EQ(mixed.attachments[0].id, 0);
    EXPECT_EQ(mixed.attachments[0].mimeType, "image/png");
    // The base64 lines are joined and decoded into data.
    EXPECT_EQ(mixed.attachments[0].data, "\x89PNG");
    EXPECT_FALSE(mixed.attachments[0].isInline);
    EXPECT_EQ(mixed.attachments[1].filename, "attachment-2");
    EXPECT_EQ(mixed.attachments[1].mimeType, "text/html");
    EXPECT_EQ(mixed.attachments[1].data, "<b>2</b>");
}

TEST(MIMEParserWalk, AttachmentFields) {
    struct Case {
        const char* name;
        std::vector<std::string> partHeaders;
        std::string filename;
        std::string mimeType;
        std::optional<std::string> contentID;
        bool isInline;
    };
    // The rows cover where the filename comes from: Content-Disposition, the Content-Type name,
    // encoded words, and the starred form, which beats name. A name that sanitizes to nothing
    // becomes plain "attachment" instead of a numbered fallback. A part is inline when it has a
    // Content-ID or an inline disposition, unless its disposition says attachment. Content-ID
    // loses its brackets and blanks, and the media type is lowercased.
    const Case cases[] = {
        {"text/plain as attachment with a filename",
         {"Content-Type: text/plain", "Content-Disposition: attachment; filename=notes.txt"},
         "notes.txt",
         "text/plain",
         std::nullopt,
         false},
        {"inline image by Content-ID",
         {"Content-Type: image/png", "Content-ID:  <img1.part> "},
         "attachment-1",
         "image/png",
         "img1.part",
         true},
        {"inline disposition without Content-ID",
         {"Content-Type: application/pdf; name=a.pdf", "Content-Disposition: inline"},
         "a.pdf",
         "application/pdf",
         std::nullopt,
         true},
        {"attachment disposition with Content-ID",
         {"Content-Type: image/gif", "Content-Disposition: attachment", "Content-ID: <x>"},
         "attachment-1",
         "image/gif",
         "x",
         false},
        {"empty Content-ID in brackets",
         {"Content-Type: image/gif", "Content-ID: <>"},
         "attachment-1",
         "image/gif",
         "",
         true},
        {"Content-ID without brackets",
         {"Content-Type: image/gif", "Content-ID: bare@id"},
         "attachment-1",
         "image/gif",
         "bare@id",
         true},
        {"encoded-word name",
         {"Content-Type: application/octet-stream; name=\"=?UTF-8?B?w6l0w6kucGRm?=\""},
         "\xC3\xA9t\xC3\xA9.pdf",
         "application/octet-stream",
         std::nullopt,
         false},
        {"RFC 2231 filename wins over name",
         {"Content-Type: application/pdf; name=old.pdf",
          "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"},
         "r\xC3\xA9sum\xC3\xA9.pdf",
         "application/pdf",
         std::nullopt,
         false},
        {"path traversal",
         {"Content-Type: text/x-foo; name=\"../../etc/passwd\""},
         "_.._etc_passwd",
         "text/x-foo",
         std::nullopt,
         false},
        {"blank name",
         {"Content-Type: application/zip; name=\"   \""},
         "attachment",
         "application/zip",
         std::nullopt,
         false},
        {"upper-case media type",
         {"Content-Type: Image/JPEG"},
         "attachment-1",
         "image/jpeg",
         std::nullopt,
         false},
        {"multipart without a boundary is one attachment",
         {"Content-Type: multipart/mixed"},
         "attachment-1",
         "multipart/mixed",
         std::nullopt,
         false},
        {"enclosed message as attachment",
         {"Content-Type: message/rfc822", "Content-Disposition: attachment"},
         "attachment-1",
         "message/rfc822",
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        // Each row's headers are wrapped in a one-part multipart/mixed with boundary z and the
        // body "payload", so every row yields exactly one part.
        std::vector<std::string> lines = {"Content-Type: multipart/mixed; boundary=z", "", "--z"};
        lines.insert(lines.end(), c.partHeaders.begin(), c.partHeaders.end());
        lines.insert(lines.end(), {"", "payload", "--z--"});
        std::string raw;
        for (const auto& line : lines) {
            raw += line + "\r\n";
        }
        const ParsedMessage message = MIMEParser::parse(raw);
        ASSERT_EQ(message.attachments.size(), 1u) << c.name;
        const MailAttachment& a = message.attachments[0];
        EXPECT_EQ(a.filename, c.filename) << c.name;
        EXPECT_EQ(a.mimeType, c.mimeType) << c.name;
        EXPECT_EQ(a.contentID, c.contentID) << c.name;
        EXPECT_EQ(a.isInline, c.isInline) << c.name;
        EXPECT_EQ(a.data, "payload") << c.name;
        // Even the text/plain part with an attachment disposition stays out of textBody.
        EXPECT_FALSE(message.textBody.has_value()) << c.name;
    }
}

TEST(MIMEParserWalk, PartWithoutContentTypeIsPlainText) {
    // A single-part message with no Content-Type is read as text. Its unlabelled 8-bit byte is
    // taken as Latin-1 and converted to UTF-8.
    const ParsedMessage message = MIMEParser::parse("Subject: x\r\n\r\nBl\xE4h\r\n");
    EXPECT_EQ(message.textBody, "Bl\xC3\xA4h\r\n");
    const ParsedMessage empty = MIMEParser::parse("Subject: x\r\n");
    // A message with no blank line still gets textBody set, to an empty string.
    EXPECT_EQ(empty.textBody, "");
}

// A Content-Type that is not two names around one slash reads as text/plain
// in US-ASCII, its parameters with it; blanks around the slash are no fault.
TEST(MIMEParserWalk, InvalidContentTypeIsPlainText) {
    struct Case {
        std::string contentType;
        bool plain;
    };
    // A true entry means the part was read as text/plain, so even "multipart; boundary=b" is not
    // split at "--b". The false rows leave textBody unset.
    const Case cases[] = {
        {"text", true},         {"text; charset=utf-8", true},
        {"image", true},        {"/plain", true},
        {"text/", true},        {"text/plain/extra", true},
        {"text/pl ain", false}, {"multipart; boundary=b", true},
        {"Text / Plain", true}, {"text/html", false},
        {"IMAGE / PNG", false},
    };
    for (const auto& c : cases) {
        const ParsedMessage message =
            MIMEParser::parse("Content-Type: " + c.contentType + "\r\n\r\n--b\r\nbody");
        if (c.plain) {
            EXPECT_EQ(message.textBody, "--b\r\nbody") << c.contentType;
            EXPECT_TRUE(message.attachments.empty()) << c.contentType;
        } else {
            EXPECT_FALSE(message.textBody.has_value()) << c.contentType;
        }
    }
    const ParsedMessage image = MIMEParser::parse("Content-Type: IMAGE / PNG\r\n\r\nx");
    ASSERT_EQ(image.attachments.size(), 1u);
    // The blanks around the slash are dropped and the type is lowercased in mimeType.
    EXPECT_EQ(image.attachments[0].mimeType, "image/png");
    // An attachment of no valid type is saved as plain text.
    const ParsedMessage attached = MIMEParser::parse(
        "Content-Type: text\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nx");
    ASSERT_EQ(attached.attachments.size(), 1u);
    EXPECT_EQ(attached.attachments[0].mimeType, "text/plain");
}

TEST(MIMEParserWalk, VisibleAttachments) {
    // build makes a multipart/related with three parts. The first is an html or a plain body. The
    // second is an inline part of the given type with Content-ID i. The third is a pdf with
    // Content-ID j and an attachment disposition.
    auto build = [](bool withHtml, std::string_view type) {
        std::string raw = crlf({"Content-Type: multipart/related; boundary=r", "", "--r"});
        raw += withHtml ? crlf({"Content-Type: text/html", "", "<img src=cid:i>", "--r"})
                        : crlf({"Content-Type: text/plain", "", "see image", "--r"});
        raw += "Content-Type: " + std::string(type) + "\r\n";
        raw += crlf({"Content-ID: <i>", "", "data", "--r", "Content-Type: application/pdf",
                     "Content-ID: <j>", "Content-Disposition: attachment", "", "pdf", "--r--"});
        return MIMEParser::parse(raw);
    };
    const ParsedMessage html = build(true, "image/png");
    ASSERT_EQ(html.attachments.size(), 2u);
    const auto visible = html.visibleAttachments();
    ASSERT_EQ(visible.size(), 1u);
    // With an html body, the inline png is left out of visibleAttachments. The pdf stays because
    // its attachment disposition outweighs its Content-ID.
    EXPECT_EQ(visible[0].mimeType, "application/pdf");
    // With only a plain body, the inline image is listed as well.
    EXPECT_EQ(build(false, "image/png").visibleAttachments().size(), 2u);
    // The reader draws only raster images in place; an inline part of any
    // other type would otherwise vanish from the message.
    EXPECT_EQ(build(true, "image/svg+xml").visibleAttachments().size(), 2u);
    EXPECT_EQ(build(true, "application/msword").visibleAttachments().size(), 2u);
}

TEST(MIMEParserWalk, EnclosedMessages) {
    const std::string inner = crlf(
        {"Subject: inner", "Content-Type: multipart/mixed; boundary=i", "", "--i", "", "inner text",
         "--i", "Content-Type: application/pdf; name=in.pdf", "", "%PDF", "--i--"});
    // A message/rfc822 part is parsed as a message and merged into the outer one. Its text joins
    // textBody after a blank line, and its attachments join the outer list. subject still reads
    // the outer header.
    const ParsedMessage merged = MIMEParser::parse(
        crlf({"Subject: outer", "Content-Type: multipart/mixed; boundary=o", "", "--o", "",
              "outer text", "--o", "Content-Type: message/rfc822", ""}) +
        inner + crlf({"--o--"}));
    EXPECT_EQ(merged.subject(), "outer");
    EXPECT_EQ(merged.textBody, "outer text\n\ninner text");
    ASSERT_EQ(merged.attachments.size(), 1u);
    EXPECT_EQ(merged.attachments[0].filename, "in.pdf");

    // A base64-encoded enclosed message is decoded before it is read.
    const ParsedMessage encoded =
        MIMEParser::parse(crlf({"Content-Type: message/rfc822", "Content-Transfer-Encoding: base64",
                                "", "U3ViamVjdDogeAoKaGVsbG8K"}));
    EXPECT_EQ(encoded.textBody, "hello\n");

    // Enclosed messages read in place, with an encoded one in the chain.
    const std::string leaf = crlf({"Content-Type: text/plain", "", "deep"});
    std::string chain = leaf;
    for (const auto* encoding : {"7bit", "8BIT", "binary", "x-unknown"}) {
        // Each pass wraps the chain in one more message/rfc822 layer, so the last encoding ends up
        // outermost. None of these encodings, the unknown one included, alters the content, so the
        // leaf's text comes through intact.
        chain =
            "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: " + std::string(encoding) +
            "\r\n\r\n" + chain;
    }
    EXPECT_EQ(MIMEParser::parse(chain).textBody, "deep\r\n");
    // The inner layer is quoted-printable. Its =0D=0A pairs become the blank line that ends its
    // header, and the soft break "=\r\n" joins "d" to "eep".
    const ParsedMessage quoted =
        MIMEParser::parse("Content-Type: message/rfc822\r\n\r\nContent-Type: message/rfc822\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\nContent-Type: "
                          "text/plain=0D=0A=0D=0Ad=\r\neep");
    EXPECT_EQ(quoted.textBody, "deep");
}

// A chain of multiparts, each holding the next and a text part naming its level.
std::string nested(int levels) {
    std::string raw = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    std::string closing;
    for (int level = 1; level <= levels; ++level) {
        const std::string outer = "b" + std::to_string(level - 1);
        raw += "--" + outer + "\r\nContent-Type: text/plain\r\n\r\nL" + std::to_string(level) +
               "\r\n--" + outer + "\r\n";
        raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\r\n\r\n";
        // Level k writes a delimiter of b(k-1), a text part "Lk", another delimiter, and then the
        // header of a multipart with boundary bk that holds level k+1. Each closing delimiter is
        // prepended, so the innermost one closes first.
        closing = "--" + outer + "--\r\n" + closing;
    }
    return raw + closing;
}

TEST(MIMEParserLimits, DepthAndPartCount) {
    // Level k's text part is at depth k; the multipart at depth 9 and the text
    // part beside it are dropped, and with them everything deeper.
    const ParsedMessage deep = MIMEParser::parse(nested(12));
    std::string expected = "L1";
    // The expected text is L1 to L8 joined by blank lines; L9 to L12 are cut off.
    for (int level = 2; level <= 8; ++level) {
        expected += "\n\nL" + std::to_string(level);
    }
    EXPECT_EQ(deep.textBody, expected);

    // 600 parts in one multipart: the message is part 1, so parts 2..500 are
    // read, which are the first 499 children.
    std::string wide = "Content-Type: multipart/mixed; boundary=w\r\n\r\n";
    for (int i = 0; i < 600; ++i) {
        // Each child is an application/x-n part whose body is its index, so the last child kept
        // reads "498".
        wide += "--w\r\nContent-Type: application/x-n\r\n\r\n" + std::to_string(i) + "\r\n";
    }
    wide += "--w--\r\n";
    const ParsedMessage many = MIMEParser::parse(wide);
    ASSERT_EQ(many.attachments.size(), 499u);
    EXPECT_EQ(many.attachments.back().data, "498");

    // Parts skipped for their depth still take a number: nine levels of
    // nesting inside the first child use up numbers before the siblings.
    std::string mixedLimits = "Content-Type: multipart/mixed; boundary=top\r\n\r\n--top\r\n";
    mixedLimits += nested(12);
    // The 600 siblings follow the twelve-level chain inside the top multipart and each takes a
    // part number after it.
    for (int i = 0; i < 600; ++i) {
        mixedLimits += "\r\n--top\r\nContent-Type: application/x-n\r\n\r\n" + std::to_string(i);
    }
    mixedLimits += "\r\n--top--\r\n";
    const ParsedMessage counted = MIMEParser::parse(mixedLimits);
    // The message (1); the chain's outer multipart at depth 1 (1); levels 1
    // to 7, a text part and a multipart each, at depths 2 to 8 (14); the text
    // part and multipart of level 8 at depth 9, counted but skipped (2).
    EXPECT_EQ(counted.attachments.size(), static_cast<size_t>(500 - 18));
}

TEST(MIMEParserRobustness, BrokenInputStillParses) {
    // Each input is broken in a different way. There is a body with no delimiter, an unterminated
    // part, an empty boundary, and base64 with no valid characters under an unknown charset. There
    // is also an empty enclosed message, and NUL bytes, which are built with an explicit length so
    // the string keeps them.
    const std::string inputs[] = {
        "",
        "\r\n",
        "Content-Type: multipart/mixed; boundary=x\r\n\r\nno delimiter at all",
        "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\n"
        "unterminated",
        "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n",
        "Content-Type: text/plain; charset=x-unknown\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "!!!",
        "Content-Type: message/rfc822\r\n\r\n",
        std::string("\0\0\0:\0\n\n\0", 8),
    };
    for (const auto& input : inputs) {
        EXPECT_NO_THROW(MIMEParser::parse(input));
    }
    const ParsedMessage unterminated = MIMEParser::parse(inputs[3]);
    // An unterminated last part keeps its text, and here it has no line break to strip.
    EXPECT_EQ(unterminated.textBody, "unterminated");
    // A boundary that never occurs: the body is kept whole as an attachment
    // instead of vanishing as preamble.
    const ParsedMessage noDelimiter = MIMEParser::parse(inputs[2]);
    EXPECT_FALSE(noDelimiter.textBody.has_value());
    ASSERT_EQ(noDelimiter.attachments.size(), 1u);
    EXPECT_EQ(noDelimiter.attachments[0].mimeType, "multipart/mixed");
    EXPECT_EQ(noDelimiter.attachments[0].data, "no delimiter at all");
    // Only a delimiter, nothing lost: no parts and no attachment.
    EXPECT_TRUE(MIMEParser::parse("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x--\r\n")
                    .attachments.empty());
    // A body of only blanks and a line break has no delimiter, yet it is not kept as an attachment
    // either.
    EXPECT_TRUE(MIMEParser::parse("Content-Type: multipart/mixed; boundary=x\r\n\r\n \r\n")
                    .attachments.empty());
    const ParsedMessage junk = MIMEParser::parse(inputs[5]);
    // Base64 with nothing decodable gives an empty text body rather than nullopt.
    EXPECT_EQ(junk.textBody, "");
}

TEST(MIMEParserFilenames, Sanitize) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // The rows show each rule. Slashes, backslashes and control characters become underscores.
    // Blanks, no-break spaces and dots are trimmed from both ends. The invisible characters in the
    // rows below are dropped, while the soft hyphen becomes an underscore. Invalid UTF-8 becomes
    // the replacement character, and a name left empty becomes "attachment".
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"   ", "attachment"},
        {"", "attachment"},
        {"...", "attachment"},
        {" . a.txt . ", "a.txt"},
        {"C:\\Windows\\x.exe", "C__Windows_x.exe"},
        {"a\tb\nc", "a_b_c"},
        // Right-to-left override and zero-width space removed, not replaced.
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoicefdp.exe"},
        {"\xE2\x80\x8B.hidden", "hidden"},
        {"\xEF\xBB\xBFname", "name"},
        // Soft hyphen is a format character (Cf).
        {"a\xC2\xAD"
         "b",
         "a_b"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
        {"\xC2\xA0x\xC2\xA0", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MIMEParser::sanitizeFilename(c.name), c.expected) << c.name;
    }
}

TEST(MIMEParserFilenames, CutToCharactersAndBytes) {
    // 300 ASCII letters: 200 characters.
    EXPECT_EQ(MIMEParser::sanitizeFilename(std::string(300, 'a')), std::string(200, 'a'));
    // The cut comes after trimming, so the name may end in a dot.
    EXPECT_EQ(MIMEParser::sanitizeFilename(std::string(199, 'a') + ".txt"),
              std::string(199, 'a') + ".");
    // 200 three-byte characters would be 600 bytes: cut to 85 characters (255 bytes).
    std::string cjk;
    for (int i = 0; i < 200; ++i) {
        cjk += "\xE6\x96\x87";
    }
    const std::string cut = MIMEParser::sanitizeFilename(cjk);
    // 85 whole three-byte characters fill exactly 255 bytes, so the byte limit binds before the
    // 200-character one.
    EXPECT_EQ(cut.size(), 255u);
    // Never inside a character: e + combining accent pairs (3 bytes each).
    std::string accented;
    for (int i = 0; i < 150; ++i) {
        accented += "e\xCC\x81";
    }
    const std::string accentedCut = MIMEParser::sanitizeFilename(accented);
    EXPECT_EQ(accentedCut.size(), 255u);
    // 150 pairs would be 450 bytes. 85 pairs fill 255 exactly, and the last three bytes are one
    // whole pair, so no accent is parted from its letter.
    EXPECT_EQ(accentedCut.substr(252), "e\xCC\x81");
    // One character larger than the byte limit is cut between scalars.
    std::string huge = "e";
    for (int i = 0; i < 200; ++i) {
        huge += "\xCC\x81";
    }
    const std::string hugeCut = MIMEParser::sanitizeFilename(huge);
    // The letter plus 200 two-byte marks is 401 bytes. Any prefix of whole code points has length
    // 1 + 2k, so it is odd.
    EXPECT_LE(hugeCut.size(), 255u);
    EXPECT_GT(hugeCut.size(), 250u);
    EXPECT_EQ(hugeCut.size() % 2, 1u); // "e" and whole two-byte marks
}

} // namespace
} // namespace qp
