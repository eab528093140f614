/*
 * Builds the reader's display strings from a parsed message and its list summary, preferring the
 * parsed message's fields, then the summary's, then fixed texts. Dates are formatted through ICU
 * with a formatter opened and closed on each call. Links are checked by scheme and, when strip is
 * on, cleaned by LinkCleaner before they are opened or described.
 */
#include "app/reader/ReaderText.hpp"

#include "html/LinkCleaner.hpp"
#include "mime/MIMEParser.hpp"
#include "util/PercentEncoding.hpp"
#include "util/Utf8.hpp"

#include <QStringList>
#include <array>
#include <memory>
#include <unicode/udat.h>

namespace qp::ReaderText {

namespace {

// Decodes the std::string's bytes as UTF-8.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QString joined(const std::vector<EmailAddress>& addresses) {
    QStringList parts;
    for (const EmailAddress& address : addresses) {
        parts.append(text(address.fullDisplay()));
    }
    return parts.join(QStringLiteral(", "));
}

// Lets a unique_ptr close the ICU formatter on every return path, including the early returns
// after a failed format.
struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

} // namespace

QString subject(const MessageSummary* summary) {
    if (!summary || summary->subject.empty()) {
        return QString::fromLatin1(noSubject);
    }
    return text(summary->subject);
}

QString sender(const ParsedMessage* parsed, const MessageSummary* summary) {
    if (parsed) {
        const std::vector<EmailAddress> from = parsed->from();
        if (!from.empty()) {
            return text(from.front().fullDisplay());
        }
    }
    if (summary && summary->from) {
        return text(summary->from->fullDisplay());
    }
    return QString::fromLatin1(unknownSender);
}

// A parsed message with an empty To still shows "Undisclosed recipients"; the summary's list is
// used only while nothing is parsed.
QString recipients(const ParsedMessage* parsed, const MessageSummary* summary) {
    QString list;
    if (parsed) {
        list = joined(parsed->to());
    } else if (summary) {
        list = joined(summary->to);
    }
    return list.isEmpty() ? QString::fromLatin1(undisclosedRecipients) : list;
}

QString cc(const ParsedMessage* parsed) {
    return parsed ? joined(parsed->cc()) : QString();
}

Date date(const ParsedMessage* parsed, const MessageSummary* summary, Date now) {
    if (parsed) {
        if (const std::optional<Date> sent = parsed->date()) {
            return *sent;
        }
    }
    return summary ? summary->date : now;
}

QString formatDate(Date date, std::string_view icuLocale, std::string_view timeZone) {
    const std::string localeName(icuLocale);
    const std::u16string zone = utf8::toUtf16(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    // A null locale or zone makes ICU use its defaults; the zone is passed with its length, so it
    // needs no terminator.
    std::unique_ptr<UDateFormat, DateFormatCloser> format(
        udat_open(UDAT_SHORT, UDAT_LONG, icuLocale.empty() ? nullptr : localeName.c_str(),
                  timeZone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                  timeZone.empty() ? 0 : static_cast<int32_t>(zone.size()), nullptr, 0, &status));
    if (U_FAILURE(status)) {
        return {};
    }
    // Holds 256 UTF-16 units; a longer result sets a failing status, and an empty string is
    // returned.
    std::array<UChar, 256> buffer{};
    // ICU's UDate counts milliseconds, so a unixTime of 1.5 becomes 1500.
    const int32_t length = udat_format(format.get(), date.unixTime() * 1000.0, buffer.data(),
                                       static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

// Only a count of exactly 1 is singular, so 0 reads "0 tracking images blocked".
QString trackers(std::int64_t count) {
    return QStringLiteral("%1 tracking image%2 blocked")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString attachmentName(const MailAttachment& attachment) {
    return text(MIMEParser::sanitizeFilename(attachment.filename));
}

QString attachmentTitle(const MailAttachment& attachment, const QLocale& locale) {
    return QStringLiteral("%1 (%2)").arg(
        attachmentName(attachment),
        locale.formattedDataSize(attachment.size(), 1, QLocale::DataSizeSIFormat));
}

QString attachmentTooltip(const MailAttachment& attachment) {
    return QStringLiteral("Save %1…").arg(attachmentName(attachment));
}

QString mailtoAddress(const URL& url) {
    std::string_view rest = url.absoluteString();
    rest.remove_prefix(std::min<std::size_t>(rest.size(), 7)); // "mailto:"
    if (const std::size_t query = rest.find('?'); query != std::string_view::npos) {
        rest = rest.substr(0, query);
    }
    std::string address(rest);
    if (std::optional<std::string> decoded = percent::decodeStrict(rest);
        decoded && utf8::isValid(*decoded)) {
        address = std::move(*decoded);
    }
    QString result = text(address);
    result.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return result;
}

std::optional<URL> urlToOpen(const URL& url, bool strip) {
    if (url.scheme() != "http" && url.scheme() != "https") {
        return std::nullopt;
    }
    return strip ? LinkCleaner::clean(url) : url;
}

QString warningText(const LinkRecord& link, bool strip) {
    QStringList sentences;
    // With no serious warning, the text begins with the blank line and then the address.
    for (const LinkCleaner::Warning& warning : LinkCleaner::warnings(link)) {
        if (warning.isSerious()) {
            sentences.append(text(warning.message()));
        }
    }
    const URL shown = strip ? LinkCleaner::clean(link.url) : link.url;
    return sentences.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
           text(shown.absoluteString());
}

} // namespace qp::ReaderText
