/*
 * Builds the subject prefixes and the quoted text that open a reply or a forward. Subjects are
 * tested for an existing prefix with ASCII-only case folding. quotedReply writes an attribution
 * line and puts "> " before every line of the body, with the date formatted through ICU for the
 * given locale and zone or the user's. forwardBody lists the original's From, Date, Subject and
 * To, taken from ParsedMessage, before the forwarded text.
 */
#include "mime/ReplyText.hpp"

#include "mime/MailDate.hpp"
#include "util/ICUDateFormat.hpp"
#include "util/UnicodeText.hpp"

namespace qp::MessageComposer {

namespace {

// Medium date and short time in the given locale and zone (empty: the user's).
std::string localDateText(Date date, std::string_view locale, std::string_view timeZoneID) {
    return icu_date::format(
        icu_date::forThisThread({UDAT_SHORT, UDAT_MEDIUM, locale, timeZoneID, {}}), date);
}

std::string forwardedAddresses(const std::vector<EmailAddress>& addresses) {
    std::string out;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += addresses[i].fullDisplay();
    }
    return out;
}

// The size test comes first so the substr never runs past the text; only ASCII letters compare
// without regard to case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

std::string replySubject(std::string_view subject) {
    // Only a prefix at the very start counts: "RE: x" stays as it is, while " Re: x" becomes "Re:
    // Re: x".
    if (startsWithIgnoringCase(subject, "re:")) {
        return std::string(subject);
    }
    return "Re: " + std::string(subject);
}

std::string forwardSubject(std::string_view subject) {
    if (startsWithIgnoringCase(subject, "fwd:") || startsWithIgnoringCase(subject, "fw:")) {
        return std::string(subject);
    }
    return "Fwd: " + std::string(subject);
}

std::string quotedReply(std::string_view body, const std::optional<EmailAddress>& from,
                        std::optional<Date> date, std::string_view locale,
                        std::string_view timeZoneID) {
    std::string sender = "someone";
    if (from) {
        sender = from->name ? *from->name + " <" + from->address + ">" : from->address;
    }
    const std::string dateText = date ? localDateText(*date, locale, timeZoneID) : std::string();
    std::string out = "\n\nOn " + dateText + ", " + sender + " wrote:\n";
    size_t start = 0;
    while (true) {
        const size_t lf = body.find('\n', start);
        std::string_view line =
            body.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // A CR is dropped only before an LF, so "a\r\nb\n" quotes as "> a\n> b\n> ": the text
        // after the last LF, even when empty, still gets its own "> " line, and the output lines
        // end in LF alone.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out += "> ";
        out += line;
        if (lf == std::string_view::npos) {
            break;
        }
        out += "\n";
        start = lf + 1;
    }
    return out;
}

std::string quotedReply(std::string_view body, const std::optional<EmailAddress>& from,
                        std::optional<Date> date) {
    // Empty locale and zone make localDateText use the user's settings.
    return quotedReply(body, from, date, {}, {});
}

std::string forwardBody(const ParsedMessage& message, std::string_view plainText) {
    std::string out = "\n\n---------- Forwarded message ---------\n";
    out += "From: " + forwardedAddresses(message.from()) + "\n";
    // The Date line is written only when the field exists and parses, and then in MailDate's own
    // format, not as received.
    if (const auto field = message.headers["Date"]) {
        if (const auto date = MailDate::parse(*field)) {
            out += "Date: " + MailDate::format(*date) + "\n";
        }
    }
    out += "Subject: " + message.subject() + "\n";
    out += "To: " + forwardedAddresses(message.to()) + "\n\n";
    out += plainText;
    return out;
}

} // namespace qp::MessageComposer
