/*
 * Checks ReaderText, the reader's text helpers, and the BodyRenderer that produces message
 * documents. Header fields fall back from the parsed message to the list summary to fixed texts.
 * The tests also cover dates by locale and zone, banner and attachment labels, mailto addresses,
 * which URLs open and how they are cleaned, and link warnings and decisions. The helpers at the
 * top build parsed messages through MIMEParser, summaries with a fixed id, and link records.
 */
#include "app/reader/ReaderText.hpp"

#include "app/reader/BodyRenderer.hpp"
#include "app/reader/LinkDecision.hpp"
#include "mime/MIMEParser.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

ParsedMessage parse(const std::string& raw) {
    return MIMEParser::parse(raw);
}

// Every summary gets id "m1" and, unless given, Date{1000}.
MessageSummary summary(std::string subject, std::optional<EmailAddress> from,
                       std::vector<EmailAddress> to, Date date = Date{1000}) {
    MessageSummary s;
    s.id = "m1";
    s.subject = std::move(subject);
    s.from = std::move(from);
    s.to = std::move(to);
    s.date = date;
    return s;
}

// Dereferences the parse result, so the URL passed in must parse.
LinkRecord link(const std::string& url, const std::string& text) {
    return LinkRecord{*URL::parse(url), text};
}

TEST(ReaderText, HeaderFallsBackFromMessageToSummaryToFixedTexts) {
    const EmailAddress ann(std::string("Ann"), "ann@example.com");
    const EmailAddress bob(std::nullopt, "bob@example.com");
    // The recipients keep their order, bob then ann; a name shows as "Name <address>", and a bare
    // address shows alone.
    const MessageSummary listed = summary("Listed subject", ann, {bob, ann}, Date{5000});
    const MessageSummary bare = summary("", std::nullopt, {});

    EXPECT_EQ(ReaderText::subject(&listed), QStringLiteral("Listed subject"));
    EXPECT_EQ(ReaderText::subject(&bare), QStringLiteral("(no subject)"));
    // A missing summary and an empty subject give the same placeholder.
    EXPECT_EQ(ReaderText::subject(nullptr), QStringLiteral("(no subject)"));

    // Not loaded yet: the summary.
    EXPECT_EQ(ReaderText::sender(nullptr, &listed), QStringLiteral("Ann <ann@example.com>"));
    EXPECT_EQ(ReaderText::recipients(nullptr, &listed),
              QStringLiteral("bob@example.com, Ann <ann@example.com>"));
    EXPECT_EQ(ReaderText::sender(nullptr, &bare), QStringLiteral("Unknown"));
    EXPECT_EQ(ReaderText::sender(nullptr, nullptr), QStringLiteral("Unknown"));
    EXPECT_EQ(ReaderText::recipients(nullptr, &bare), QStringLiteral("Undisclosed recipients"));

    // Loaded: the message's own fields, except an empty From, which falls
    // back to the summary's sender; an unreadable Date to the summary's date.
    const ParsedMessage full = parse("From: Carl <carl@example.com>\r\n"
                                     "To: dora@example.com\r\n"
                                     "Cc: Eve <eve@example.com>, fred@example.com\r\n"
                                     "Date: Tue, 1 Jul 2025 10:00:00 +0000\r\n\r\nbody");
    const ParsedMessage sparse = parse("Date: not a date\r\nSubject: x\r\n\r\nbody");
    EXPECT_EQ(ReaderText::sender(&full, &listed), QStringLiteral("Carl <carl@example.com>"));
    // Only the To field counts as recipients; Cc has its own helper and is not merged in.
    EXPECT_EQ(ReaderText::recipients(&full, &listed), QStringLiteral("dora@example.com"));
    EXPECT_EQ(ReaderText::cc(&full), QStringLiteral("Eve <eve@example.com>, fred@example.com"));
    EXPECT_EQ(ReaderText::sender(&sparse, &listed), QStringLiteral("Ann <ann@example.com>"));
    // Unlike the sender, recipients do not fall back to the summary: a loaded message without To
    // gives the fixed text, not bob and ann.
    EXPECT_EQ(ReaderText::recipients(&sparse, &listed), QStringLiteral("Undisclosed recipients"));
    EXPECT_EQ(ReaderText::cc(&sparse), QString());
    EXPECT_EQ(ReaderText::cc(nullptr), QString());

    // The order is the message's date, then the summary's date, then the third argument; "not a
    // date" skips to the summary's 5000.
    EXPECT_EQ(ReaderText::date(&full, &listed, Date{9}), *full.date());
    EXPECT_EQ(ReaderText::date(&sparse, &listed, Date{9}), Date{5000});
    EXPECT_EQ(ReaderText::date(nullptr, nullptr, Date{9}), Date{9});
}

TEST(ReaderText, DateIsLongDateAndShortTimeWithoutWeekday) {
    const Date date = Date::fromUnix(1751364000); // 2025-07-01 10:00 UTC
    // formatDate takes a locale name and a time zone id, so the same instant prints differently in
    // de_DE with Berlin time.
    const QString text = ReaderText::formatDate(date, "en_US", "UTC");
    EXPECT_TRUE(text.contains(QStringLiteral("July 1, 2025"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("10:00"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Tuesday"))) << text.toStdString();
    EXPECT_TRUE(ReaderText::formatDate(date, "de_DE", "Europe/Berlin")
                    .contains(QStringLiteral("1. Juli 2025")));
}

TEST(ReaderText, BannerAndAttachmentTexts) {
    // The count picks singular or plural.
    EXPECT_EQ(ReaderText::trackers(1), QStringLiteral("1 tracking image blocked"));
    EXPECT_EQ(ReaderText::trackers(3), QStringLiteral("3 tracking images blocked"));

    MailAttachment report;
    report.filename = "report.pdf";
    // 120000 bytes shows as "120.0 kB": decimal kilo with one decimal place.
    report.data = std::string(120000, 'x');
    EXPECT_EQ(ReaderText::attachmentTitle(report, QLocale(QLocale::English)),
              QStringLiteral("report.pdf (120.0 kB)"));
    EXPECT_EQ(ReaderText::attachmentTooltip(report), QStringLiteral("Save report.pdf…"));

    // The name as sent never reaches the button or the save dialog.
    MailAttachment hostile;
    // The name has slashes, parent-directory steps, a leading dot and U+202E, the right-to-left
    // override, which could make a name display differently from what it is.
    hostile.filename = "../../.bashrc\u202Etxt.exe";
    hostile.data = "1";
    const QString name = ReaderText::attachmentName(hostile);
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
    EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
    EXPECT_FALSE(name.contains(QChar(0x202E)));
    // The title is built from the cleaned name, not from the filename as sent.
    EXPECT_TRUE(ReaderText::attachmentTitle(hostile, QLocale(QLocale::English))
                    .startsWith(name + QStringLiteral(" (")));
}

TEST(ReaderText, MailtoAddress) {
    struct Case {
        const char* url;
        const char* address;
    };
    // The address is percent-decoded as UTF-8 and the query dropped; text that does not decode
    // stays as written, and controls such as CR, LF, NUL, tab, DEL and U+0085 are removed, not
    // replaced.
    const Case cases[] = {
        {"mailto:ann@example.com", "ann@example.com"},
        {"mailto:ann%40example.com?subject=hi&body=x", "ann@example.com"},
        {"MAILTO:Ann%20Lee%20%3Cann@example.com%3E", "Ann Lee <ann@example.com>"},
        {"mailto:%E2%82%ACuro@example.com", "\u20ACuro@example.com"},
        // Not decodable: as written.
        {"mailto:ann%zz@example.com", "ann%zz@example.com"},
        {"mailto:ann%FF@example.com", "ann%FF@example.com"},
        // No line break or other control reaches the new message's header.
        {"mailto:ann@example.com%0D%0ABcc:%20all@example.com",
         "ann@example.comBcc: all@example.com"},
        {"mailto:a%00b%09c%7Fd%C2%85e@example.com", "abcde@example.com"},
        {"mailto:", ""},
    };
    for (const Case& c : cases) {
        const std::optional<URL> url = URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        // fromUtf8 lets the expected euro sign in the table compare equal to the decoded text.
        EXPECT_EQ(ReaderText::mailtoAddress(*url), QString::fromUtf8(c.address)) << c.url;
    }
}

TEST(ReaderText, OnlyWebLinksOpenCleanedWhenAsked) {
    // With cleaning on, utm_source goes and id stays.
    const URL tracked = *URL::parse("https://shop.example/item?id=4&utm_source=mail");
    EXPECT_EQ(ReaderText::urlToOpen(tracked, true)->absoluteString(),
              "https://shop.example/item?id=4");
    EXPECT_EQ(ReaderText::urlToOpen(tracked, false)->absoluteString(), tracked.absoluteString());
    // The scheme test ignores case, as "HTTP" still opens.
    EXPECT_TRUE(ReaderText::urlToOpen(*URL::parse("HTTP://shop.example/"), true));
    // Any scheme other than http or https gives no URL to open.
    for (const char* other : {"ftp://shop.example/f", "mailto:a@b.example", "file:///etc/passwd",
                              "javascript:alert(1)", "quillpost-link:0"}) {
        EXPECT_FALSE(ReaderText::urlToOpen(*URL::parse(other), false)) << other;
    }
}

TEST(ReaderText, WarningTextAndLinkDecisions) {
    // Plain http showing another host: the mismatch sentence, not the
    // insecure one, a blank line, then the (cleaned) address.
    const LinkRecord deceptive =
        link("http://evil.example/login?utm_campaign=x", "https://bank.example/");
    // With cleaning on, the address at the end of the warning loses its utm_campaign query.
    const QString text = ReaderText::warningText(deceptive, true);
    EXPECT_TRUE(text.contains(QStringLiteral("bank.example"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("not encrypted"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nhttp://evil.example/login")))
        << text.toStdString();
    EXPECT_TRUE(ReaderText::warningText(deceptive, false)
                    .endsWith(QStringLiteral("\n\nhttp://evil.example/login?utm_campaign=x")));

    struct Case {
        LinkRecord link;
        bool warn;
        LinkDecision decision;
    };
    // mailto always composes; with warnings off even the deceptive link opens; a numeric IP host
    // asks when warnings are on, while ftp opens.
    const Case cases[] = {
        {link("mailto:ann@example.com", "Ann"), true, LinkDecision::compose},
        {link("mailto:ann@example.com", "Ann"), false, LinkDecision::compose},
        {link("http://plain.example/", "plain"), true, LinkDecision::open},
        {link("https://shop.example/", "Shop"), true, LinkDecision::open},
        {deceptive, true, LinkDecision::ask},
        {deceptive, false, LinkDecision::open},
        {link("https://192.168.1.1/", "router"), true, LinkDecision::ask},
        {link("ftp://files.example/", "files"), true, LinkDecision::open},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideLink(c.link, c.warn), c.decision) << c.link.url.absoluteString();
    }
}

TEST(BodyRenderer, HtmlSanitizedTextRenderedLaterContentIDWins) {
    MailAttachment first;
    first.contentID = "<logo>";
    first.mimeType = "image/png";
    first.data = "first";
    // Both share content ID "<logo>"; the later one wins although it is not inline, so the map
    // keys by content ID alone, angle brackets included.
    MailAttachment second = first;
    second.mimeType = "image/gif";
    second.data = "second";
    second.isInline = false;
    ParsedMessage message;
    message.attachments = {first, second};
    const auto images = BodyRenderer::inlineImages(message);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.at("<logo>").data, "second");

    message.htmlBody = "<p><a href='https://shop.example/'>Shop</a>"
                       "<img src='https://cdn.example/a.png'></p>";
    // With remote images off, the remote img counts as blocked, and the anchor's target is
    // replaced by quillpost-link:0, the index into links.
    const SanitizedHTML blocked = BodyRenderer::render(message, false);
    EXPECT_EQ(blocked.blockedRemoteImages, 1);
    ASSERT_EQ(blocked.links.size(), 1u);
    EXPECT_NE(blocked.document.find("quillpost-link:0"), std::string::npos);
    // Allowing remote images leaves nothing blocked.
    EXPECT_EQ(BodyRenderer::render(message, true).blockedRemoteImages, 0);

    ParsedMessage text;
    text.textBody = "see https://shop.example/";
    // A web address in a text body becomes a link record too.
    EXPECT_EQ(BodyRenderer::render(text, false).links.size(), 1u);
    // Even a message with no body renders to a full HTML document.
    EXPECT_NE(BodyRenderer::render(ParsedMessage{}, false).document.find("<html"),
              std::string::npos);
}

} // namespace
} // namespace qp
