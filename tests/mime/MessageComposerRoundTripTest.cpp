// What the composer writes must read back the same in our own parser and in
// an independent one (Python's email package, with its strict default
// policy), and no input may ever add a header line or break the line limit.
#include "EmailAddressPrinter.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MailEncoding.hpp"
#include "mime/MessageComposer.hpp"
#include "support/TempDir.hpp"
#include "util/Base64.hpp"
#include "util/Json.hpp"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace qp {
namespace {

// A fixed Unix time is passed to every build so the Date header can be compared exactly by both
// readers.
const Date sampleDate = Date::fromUnix(1797195909);

// Python's view of a message, from tests/peers/composed_message.py.
Json oracle(const std::string& raw) {
    // The directory holds the message file the Python script reads and has to live until the pipe
    // is closed.
    test::TempDir dir;
    const auto path = dir.path() / "message.eml";
    // Written in binary mode so the CRLF line ends reach the script byte for byte.
    std::ofstream(path, std::ios::binary) << raw;
    // QP_PEERS_DIR is a string literal pasted in at compile time. The file path is put in single
    // quotes for the shell.
    const std::string command =
        "/usr/bin/python3 " QP_PEERS_DIR "/composed_message.py '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // If the process cannot be started, a null Json is returned. Callers then fail on is_object or
    // on their field comparisons.
    if (pipe == nullptr) {
        return Json();
    }
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    // A nonzero exit status of the script fails the test and prints whatever the script wrote.
    EXPECT_EQ(pclose(pipe), 0) << out;
    return Json::parse(out, nullptr, false);
}

// Python's header parser flags the filename + filename* pair as a duplicate;
// that pair is the intended RFC 6266 fallback form, so the note is expected.
Json unexpectedDefects(const Json& seen) {
    // Keeps every defect Python reported except the duplicate-parameter note explained above.
    Json out = Json::array();
    for (const auto& defect : seen["defects"]) {
        if (defect.get<std::string>().find("duplicate parameter name") == std::string::npos) {
            out.push_back(defect);
        }
    }
    return out;
}

Json pairs(const std::vector<EmailAddress>& list) {
    // An absent display name becomes "", matching the (name, address) pairs the Python script
    // writes.
    Json out = Json::array();
    for (const auto& a : list) {
        out.push_back(Json::array({a.name.value_or(""), a.address}));
    }
    return out;
}

// Turns every bare LF into CRLF and leaves existing CRLF pairs alone. For example, "a\nb\r\nc"
// becomes "a\r\nb\r\nc". Both readers are expected to return text bodies in this form.
std::string crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The i == 0 check keeps text[i - 1] from reading before the start of the string.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += "\r\n";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string allBytes() {
    // Three copies of each of the 256 byte values, 768 bytes in all, so NUL, CR, LF and every high
    // byte must survive the attachment encoding.
    std::string data;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) {
            data.push_back(static_cast<char>(b));
        }
    }
    return data;
}

OutgoingMessage richMessage() {
    // The message packs in names that need quoting (a comma, quotes, parentheses, an apostrophe),
    // names that need encoding, and recipients without names. It also has a subject long enough
    // for several encoded words, both a text and an HTML body, and References. Its four
    // attachments cover a non-ASCII name, a quote in a name, a mixed-case media type and empty
    // data.
    OutgoingMessage m;
    m.from = EmailAddress("J\xC3\xB6rg M\xC3\xBCller-L\xC3\xBC"
                          "denscheidt",
                          "joerg@example.de");
    m.to = {EmailAddress("Doe, John", "john@example.com"),
            EmailAddress("Zo\xC3\xAB \"Z\" \xC3\x85ngstr\xC3\xB6m", "zoe@example.se"),
            EmailAddress(std::nullopt, "plain@example.org"),
            EmailAddress("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D",
                         "jp@example.jp")};
    m.cc = {EmailAddress("Ann O'Neil (ops)", "ann@example.com")};
    m.bcc = {EmailAddress(std::nullopt, "hidden@example.net")};
    m.subject = "Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln \xE2\x80\x94 a subject long enough for several encoded "
                "words \xF0\x9F\x98\x80 ok";
    m.body = "Hallo J\xC3\xB6rg,\n\nzweite Zeile \xF0\x9F\x98\x80\n-- \nSig";
    m.htmlBody = "<p>Hallo <b>J\xC3\xB6rg</b> \xF0\x9F\x98\x80</p>";
    std::string big;
    for (int i = 0; i < 100000; ++i) {
        // 100000 bytes with values from 0 to 250 that change from byte to byte, large enough for
        // many base64 lines.
        big.push_back(static_cast<char>((i * 7919) % 251));
    }
    m.attachments = {
        OutgoingAttachment(UUID::random(), "Bericht \xC3\xBC.pdf", "application/pdf", allBytes()),
        OutgoingAttachment(UUID::random(), "report.bin", "application/octet-stream", big),
        OutgoingAttachment(UUID::random(), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE.txt",
                           "text/plain", "plain text attachment\n"),
        OutgoingAttachment(UUID::random(), "a\"b.txt", "Text/CSV", ""),
    };
    m.inReplyTo = "<orig@example.com>";
    m.references = {"<r1@example.com>", "<orig@example.com>"};
    return m;
}

TEST(MessageComposerRoundTrip, OurParserReadsBackEverything) {
    const OutgoingMessage m = richMessage();
    const ParsedMessage parsed = MIMEParser::parse(MessageComposer::build(m, sampleDate));
    EXPECT_EQ(parsed.subject(), m.subject);
    EXPECT_EQ(parsed.from(), std::vector<EmailAddress>{m.from});
    EXPECT_EQ(parsed.to(), m.to);
    EXPECT_EQ(parsed.cc(), m.cc);
    EXPECT_EQ(parsed.addressList("Bcc"), m.bcc);
    // The text body has LF line ends but comes back with CRLF. The HTML body holds no newline, so
    // it is compared as is.
    EXPECT_EQ(parsed.textBody, crlf(m.body));
    EXPECT_EQ(parsed.htmlBody, m.htmlBody);
    EXPECT_EQ(parsed.date(), sampleDate);
    EXPECT_EQ(parsed.references(), m.references);
    EXPECT_EQ(parsed.headers["In-Reply-To"], m.inReplyTo);
    ASSERT_EQ(parsed.attachments.size(), m.attachments.size());
    // "Text/CSV" is expected back in lower case.
    const char* types[] = {"application/pdf", "application/octet-stream", "text/plain", "text/csv"};
    const char* names[] = {"Bericht \xC3\xBC.pdf", "report.bin",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE.txt", "a\"b.txt"};
    for (size_t i = 0; i < m.attachments.size(); ++i) {
        EXPECT_EQ(parsed.attachments[i].filename, names[i]);
        EXPECT_EQ(parsed.attachments[i].mimeType, types[i]);
        EXPECT_EQ(parsed.attachments[i].data, m.attachments[i].data) << i;
        EXPECT_FALSE(parsed.attachments[i].isInline);
    }
}

TEST(MessageComposerRoundTrip, PythonEmailReadsBackEverything) {
    const OutgoingMessage m = richMessage();
    const Json seen = oracle(MessageComposer::build(m, sampleDate));
    ASSERT_TRUE(seen.is_object());
    // Only the duplicate filename/filename* note may appear; any other defect Python reports fails
    // here.
    EXPECT_EQ(unexpectedDefects(seen), Json::array());
    EXPECT_EQ(seen["subject"], m.subject);
    EXPECT_EQ(seen["from"], pairs({m.from}));
    EXPECT_EQ(seen["to"], pairs(m.to));
    EXPECT_EQ(seen["cc"], pairs(m.cc));
    EXPECT_EQ(seen["bcc"], pairs(m.bcc));
    EXPECT_EQ(seen["contentType"], "multipart/mixed");
    EXPECT_EQ(seen["text"], crlf(m.body));
    EXPECT_EQ(seen["html"], *m.htmlBody);
    // The date is compared as Unix seconds, the form the script reports.
    EXPECT_EQ(seen["date"], sampleDate.unixTime());
    EXPECT_EQ(seen["inReplyTo"], "<orig@example.com>");
    // Python gives References as one space-separated string.
    EXPECT_EQ(seen["references"], "<r1@example.com> <orig@example.com>");
    ASSERT_EQ(seen["attachments"].size(), m.attachments.size());
    const char* names[] = {"Bericht \xC3\xBC.pdf", "report.bin",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE.txt", "a\"b.txt"};
    for (size_t i = 0; i < m.attachments.size(); ++i) {
        const Json& a = seen["attachments"][i];
        // Python's get_filename() takes the ASCII fallback; the real name is
        // in filename*, which RFC 6266 section 4.3 readers prefer.
        EXPECT_EQ(a["filename"], MessageComposer::asciiFallbackName(names[i]));
        // When the ASCII fallback differs from the real name, the real name must be in filename*.
        // When the two are the same, no filename* parameter may be written at all.
        if (a["filename"] != names[i]) {
            EXPECT_EQ(a["extendedFilename"], names[i]);
        } else {
            EXPECT_EQ(a["extendedFilename"], nullptr);
        }
        // The script returns attachment bytes base64-encoded inside the JSON; they are decoded
        // here before comparing.
        EXPECT_EQ(base64::decode(a["data"].get<std::string>()), m.attachments[i].data) << i;
    }
}

TEST(MessageComposerRoundTrip, PlainAndAlternativeShapes) {
    OutgoingMessage m;
    m.from = EmailAddress(std::nullopt, "a@example.com");
    m.to = {EmailAddress(std::nullopt, "b@example.com")};
    m.subject = "plain";
    m.body = "only text \xC3\xA9";
    Json seen = oracle(MessageComposer::build(m, sampleDate));
    // With only a text body and no attachments, the top-level type is text/plain. The body has no
    // newline, so no CRLF conversion is needed for the comparison.
    EXPECT_EQ(seen["contentType"], "text/plain");
    EXPECT_EQ(seen["text"], m.body);
    EXPECT_EQ(seen["html"], nullptr);
    EXPECT_EQ(unexpectedDefects(seen), Json::array());

    m.htmlBody = "<i>x</i>";
    seen = oracle(MessageComposer::build(m, sampleDate));
    // Adding an HTML body gives multipart/alternative, still with no attachment parts.
    EXPECT_EQ(seen["contentType"], "multipart/alternative");
    EXPECT_EQ(seen["html"], "<i>x</i>");
    EXPECT_EQ(seen["attachments"], Json::array());
    EXPECT_EQ(unexpectedDefects(seen), Json::array());
}

// --- Hostile and oversized input -------------------------------------------

std::vector<std::string> hostileValues() {
    // 700 words of the form "wordN " make 60 + 630 + 4800 = 5490 characters, with spaces to fold
    // at. Several of the values below have no fold point at all.
    std::string longWords;
    for (int i = 0; i < 700; ++i) {
        longWords += "word" + std::to_string(i) + " ";
    }
    // One user-perceived character of 1,201 octets: "e" and 600 combining
    // acute accents.
    std::string hugeCharacter = "e";
    for (int i = 0; i < 600; ++i) {
        hugeCharacter += "\xCC\x81";
    }
    return {
        hugeCharacter,
        "Re: " + hugeCharacter + " \xC3\xA4 " + hugeCharacter,
        "x\r\nX-Injected: 1",
        "x\nX-Injected: 1",
        "x\rX-Injected: 1",
        std::string("x\0X-Injected: 1", 15),
        "x\r\n\r\nX-Injected: 1",
        "\xC3\xA4\r\nX-Injected: 1",
        longWords,
        std::string(5000, 'a'),
        "\xC3\xA4" + std::string(3000, 'b'),
        // Folding happens only before a space, so a long run of spaces (or of
        // tabs, which cleaning turns into spaces) would stay on one line.
        "x" + std::string(2000, ' ') + "y",
        "<" + std::string(600, '\t') + std::string(900, 'z') + std::string(600, ' ') + ">",
    };
}

// These strings must match the names in applyHostile exactly. A name it does not know leaves the
// rich message unchanged, so the value would test nothing.
const std::vector<std::string> hostileFields = {
    "from name",
    "from address",
    "to name",
    "to address",
    "cc name",
    "bcc address",
    "subject",
    "in-reply-to",
    "reference",
    "attachment filename",
    "attachment media type",
    "message id domain",
    "typed to",
    "typed bcc",
};

void applyHostile(const std::string& field, const std::string& value, OutgoingMessage& m,
                  std::optional<std::string>& domain) {
    if (field == "from name") {
        m.from.name = value;
    } else if (field == "from address") {
        m.from.address = value;
    } else if (field == "to name") {
        m.to[0].name = value;
    } else if (field == "to address") {
        m.to[0].address = value;
    } else if (field == "cc name") {
        // The Cc list is replaced first so that the hostile name belongs to the only Cc recipient.
        m.cc = {EmailAddress(std::nullopt, "c@example.com")};
        m.cc[0].name = value;
    } else if (field == "bcc address") {
        m.bcc = {EmailAddress(std::nullopt, value)};
        m.bcc[0].address = value;
    } else if (field == "typed to") {
        // The three strings are the typed To, Cc and Bcc lines, in that order, as
        // TypedLinesReadBackExactly relies on.
        m.typedRecipients = TypedRecipients{value, "", ""};
    } else if (field == "typed bcc") {
        m.typedRecipients = TypedRecipients{"", "", value};
    } else if (field == "subject") {
        m.subject = value;
    } else if (field == "in-reply-to") {
        m.inReplyTo = value;
    } else if (field == "reference") {
        m.references = {"<r@example.com>", value};
    } else if (field == "attachment filename") {
        m.attachments = {OutgoingAttachment(UUID::random(), value, "text/plain", "x")};
    } else if (field == "attachment media type") {
        m.attachments = {OutgoingAttachment(UUID::random(), "f.txt", value, "x")};
    } else if (field == "message id domain") {
        // The domain is handed to build separately rather than stored in the message.
        domain = value;
    }
}

// Checks the wire form: CR and LF only as pairs, no NUL, no line over 998
// octets, and in the top header block exactly the fields the composer writes.
void expectWellFormed(const std::string& raw, const std::string& context) {
    // ASSERT inside a void helper returns only from this helper, so the caller's own checks after
    // it still run.
    for (size_t i = 0; i < raw.size(); ++i) {
        ASSERT_NE(raw[i], '\0') << context;
        if (raw[i] == '\r') {
            ASSERT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << context;
        }
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << context;
        }
    }
    size_t start = 0;
    // Splits on CRLF and checks each line against the 998-octet limit, including the final piece
    // after the last CRLF.
    while (start < raw.size()) {
        size_t end = raw.find("\r\n", start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        ASSERT_LE(end - start, 998u) << context << ": " << raw.substr(start, 80);
        const std::string_view line(raw.data() + start, end - start);
        // A line anywhere in the message starting with X-Injected means a hostile value opened a
        // new line. Folded continuations start with white space, so they never match.
        ASSERT_NE(line.substr(0, 10), "X-Injected") << context;
        start = end + 2;
    }
    const std::set<std::string> allowed = {"From",
                                           "To",
                                           "Cc",
                                           "Bcc",
                                           "Subject",
                                           "Date",
                                           "Message-ID",
                                           "In-Reply-To",
                                           "References",
                                           "MIME-Version",
                                           "Content-Type",
                                           "Content-Transfer-Encoding",
                                           std::string(MessageComposer::typedToHeader),
                                           std::string(MessageComposer::typedCcHeader),
                                           std::string(MessageComposer::typedBccHeader)};
    // Only the top header block is split, so header names inside MIME parts are not checked
    // against this set.
    const MIMEParser::Split split = MIMEParser::splitHeaders(raw);
    std::set<std::string> seen;
    for (const auto& field : split.headers.fields) {
        EXPECT_TRUE(allowed.contains(field.name)) << context << ": " << field.name;
        // insert returns false for a name already seen, which catches any header written twice.
        EXPECT_TRUE(seen.insert(field.name).second) << context << ": twice " << field.name;
    }
    EXPECT_TRUE(seen.contains("From") && seen.contains("Subject") && seen.contains("Date") &&
                seen.contains("Message-ID") && seen.contains("MIME-Version"))
        << context;
}

TEST(MessageComposerInjection, NoInputAddsAHeaderOrBreaksTheLineLimit) {
    // Every field is paired with every value: 14 fields times 13 values gives 182 messages.
    for (const auto& field : hostileFields) {
        for (const auto& value : hostileValues()) {
            OutgoingMessage m = richMessage();
            std::optional<std::string> domain;
            applyHostile(field, value, m, domain);
            const std::string raw = MessageComposer::build(
                m, sampleDate, domain ? std::optional<std::string_view>(*domain) : std::nullopt);
            expectWellFormed(raw, field + " = " + value.substr(0, 30));
            const ParsedMessage parsed = MIMEParser::parse(raw);
            // An unchanged attachment count and text body show that the hostile value did not
            // break the MIME structure.
            ASSERT_EQ(parsed.attachments.size(), m.attachments.size()) << field;
            EXPECT_EQ(parsed.textBody, crlf(m.body)) << field;
        }
    }
}

TEST(MessageComposerInjection, PythonSeesNoInjectedHeader) {
    // One message per field with the most common attack, read by the oracle.
    for (const auto& field : hostileFields) {
        OutgoingMessage m = richMessage();
        std::optional<std::string> domain;
        // The value also ends in CRLF, so a second injected line would follow directly.
        applyHostile(field, "x\r\nX-Injected: 1\r\n", m, domain);
        const Json seen = oracle(MessageComposer::build(
            m, sampleDate, domain ? std::optional<std::string_view>(*domain) : std::nullopt));
        ASSERT_TRUE(seen.is_object()) << field;
        // The script lists in "fields" every header name Python found.
        for (const auto& name : seen["fields"]) {
            EXPECT_NE(name, "X-Injected") << field;
        }
        EXPECT_EQ(seen["attachments"].size(), m.attachments.size()) << field;
    }
}

// A draft's typed address lines come back exactly, whatever they hold, and
// only where there is one.
TEST(MessageComposerInjection, TypedLinesReadBackExactly) {
    std::vector<std::string> values = hostileValues();
    // The extra values add surrounding spaces, a value shaped like an encoded word, commas and
    // mixed white space. Because the header is decoded before the comparison, text that already
    // looks like an encoded word must be written so that it decodes back to itself.
    for (std::string extra : {"  Zo\xC3\xAB  ", "=?UTF-8?B?Ym9i?=", "a@b,,c", "a  b\t c", " "}) {
        values.push_back(extra);
    }
    for (const auto& value : values) {
        SCOPED_TRACE(value.substr(0, 30));
        OutgoingMessage m = richMessage();
        // The typed To and Bcc lines are set while the typed Cc line stays empty.
        m.typedRecipients = TypedRecipients{value, "", value};
        const std::string raw = MessageComposer::build(m, sampleDate);
        expectWellFormed(raw, "typed");
        const ParsedMessage parsed = MIMEParser::parse(raw);
        // Values come back in their cleaned form, with control characters already turned into
        // spaces.
        const std::string expected = MailEncoding::sanitizeHeaderValue(value);
        for (const auto name : {MessageComposer::typedToHeader, MessageComposer::typedBccHeader}) {
            const std::string* field = parsed.headers.find(name);
            ASSERT_TRUE(field) << name;
            EXPECT_EQ(MailEncoding::decodeHeaderValue(*field), expected) << name;
        }
        // An empty typed Cc line must not produce a header.
        EXPECT_FALSE(parsed.headers.find(MessageComposer::typedCcHeader));
    }
    // A message without typed lines must contain no header with this prefix at all.
    EXPECT_EQ(MessageComposer::build(richMessage(), sampleDate).find("X-Quillpost"),
              std::string::npos);
}

TEST(MessageComposerInjection, LongValuesFoldAndReadBack) {
    OutgoingMessage m = richMessage();
    m.to.clear();
    // 400 recipients, every third one with a display name, make a To header far past one line.
    for (int i = 0; i < 400; ++i) {
        m.to.push_back(EmailAddress(
            i % 3 == 0 ? std::optional<std::string>("Person " + std::to_string(i)) : std::nullopt,
            "user" + std::to_string(i) + "@example.com"));
    }
    m.references.clear();
    for (int i = 0; i < 300; ++i) {
        m.references.push_back("<ref" + std::to_string(i) + "@example.com>");
    }
    std::string subject;
    for (int i = 0; i < 400; ++i) {
        subject += (i ? " word" : "word") + std::to_string(i);
    }
    m.subject = subject;
    m.from.name = subject;
    // The name is 150 + 2 + 150 + 4 = 306 bytes of a single word with a non-ASCII letter, so it
    // cannot stay on one line.
    m.attachments = {OutgoingAttachment(
        UUID::random(), std::string(150, 'x') + "\xC3\xA4" + std::string(150, 'y') + ".txt",
        "text/plain", "x")};
    const std::string raw = MessageComposer::build(m, sampleDate);
    expectWellFormed(raw, "long values");

    const ParsedMessage parsed = MIMEParser::parse(raw);
    EXPECT_EQ(parsed.to(), m.to);
    EXPECT_EQ(parsed.references(), m.references);
    EXPECT_EQ(parsed.subject(), m.subject);
    EXPECT_EQ(parsed.from(), std::vector<EmailAddress>{m.from});
    ASSERT_EQ(parsed.attachments.size(), 1u);
    // The parser cleans filenames, so the expected value is the cleaned form. The same holds for
    // Python's filename* value below.
    EXPECT_EQ(parsed.attachments[0].filename,
              MIMEParser::sanitizeFilename(m.attachments[0].filename));

    const Json seen = oracle(raw);
    EXPECT_EQ(unexpectedDefects(seen), Json::array());
    EXPECT_EQ(seen["to"], pairs(m.to));
    EXPECT_EQ(seen["subject"], m.subject);
    EXPECT_EQ(seen["from"], pairs({m.from}));
    ASSERT_EQ(seen["attachments"].size(), 1u);
    EXPECT_EQ(seen["attachments"][0]["extendedFilename"],
              MIMEParser::sanitizeFilename(m.attachments[0].filename));
}

TEST(MessageComposerInjection, HugeCharactersReadBackWhole) {
    std::string hugeCharacter = "e";
    for (int i = 0; i < 600; ++i) {
        hugeCharacter += "\xCC\x81";
    }
    OutgoingMessage m = richMessage();
    // The huge character goes into both the subject and the From display name, so both must be
    // split between code points yet read back whole.
    m.subject = "x " + hugeCharacter;
    m.from.name = hugeCharacter;
    const std::string raw = MessageComposer::build(m, sampleDate);
    expectWellFormed(raw, "huge character");
    const ParsedMessage parsed = MIMEParser::parse(raw);
    EXPECT_EQ(parsed.subject(), m.subject);
    EXPECT_EQ(parsed.from(), std::vector<EmailAddress>{m.from});
    // Python's address reader puts a space between the encoded words of a
    // display name, so only the subject is compared there.
    EXPECT_EQ(oracle(raw)["subject"], m.subject);
}

TEST(MessageComposerInjection, RunsOfSpacesStayWhenTheLineFits) {
    // 40 spaces still fit on one line, so the run must come back unshortened in all three headers.
    const std::string spaced = "a" + std::string(40, ' ') + "b";
    OutgoingMessage m = richMessage();
    m.subject = spaced;
    m.from.name = spaced;
    m.to = {EmailAddress(spaced, "to@example.com")};
    const std::string raw = MessageComposer::build(m, sampleDate);
    expectWellFormed(raw, "spaces");
    const ParsedMessage parsed = MIMEParser::parse(raw);
    EXPECT_EQ(parsed.subject(), spaced);
    EXPECT_EQ(parsed.from(), std::vector<EmailAddress>{m.from});
    EXPECT_EQ(parsed.to(), m.to);
    const Json seen = oracle(raw);
    EXPECT_EQ(seen["subject"], spaced);

    // A run that would pass the line limit is still shortened.
    m.subject = "a" + std::string(2000, ' ') + "b";
    const std::string longRun = MessageComposer::build(m, sampleDate);
    expectWellFormed(longRun, "long run");
    // The 2000-space run is expected back as exactly 32 spaces.
    EXPECT_EQ(MIMEParser::parse(longRun).subject(), "a" + std::string(32, ' ') + "b");
}

TEST(MessageComposerInjection, ShortLinesAreNotFolded) {
    OutgoingMessage m = richMessage();
    const std::string raw = MessageComposer::build(m, sampleDate);
    // The To line must appear unfolded on one line. "Doe, John" is quoted because of its comma,
    // and the second name starts an encoded word.
    EXPECT_NE(raw.find("\r\nTo: \"Doe, John\" <john@example.com>, =?UTF-8?B?"), std::string::npos);
    // The two References fit on one line and must be written there, ended by CRLF.
    EXPECT_NE(raw.find("\r\nReferences: <r1@example.com> <orig@example.com>\r\n"),
              std::string::npos);
}

} // namespace
} // namespace qp
