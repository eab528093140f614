#pragma once

#include "html/LinkRecord.hpp"
#include "mime/ParsedMessage.hpp"
#include "model/MessageSummary.hpp"
#include "util/Date.hpp"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

// The texts the reader shows, worked out from the message and its summary.
// Pure, so they can be checked without any window.
namespace qp::ReaderText {

inline constexpr const char* noSubject = "(no subject)";
inline constexpr const char* unknownSender = "Unknown";
inline constexpr const char* undisclosedRecipients = "Undisclosed recipients";
inline constexpr const char* remoteContent = "This message contains remote content.";
inline constexpr const char* loadRemoteContent = "Load Remote Content";
inline constexpr const char* trackerTooltip =
    "Tracking pixels are never loaded, even when remote content is loaded.";
inline constexpr const char* unavailable = "This message is no longer available.";
inline constexpr const char* couldNotLoad = "Couldn't Load Message";
// Under the progress indicator once the server has kept silent past the
// model's patience, as the account's note says in the sidebar.
inline constexpr const char* waitingForServer = "Waiting for the server\u2026";
inline constexpr const char* serverSilent =
    "The server has not answered yet. The message shows as soon as it arrives.";
inline constexpr const char* deceptiveTitle = "This link may be deceptive";
inline constexpr const char* openAnyway = "Open Anyway";
inline constexpr const char* largeMessage =
    "This message is very large, so it is shown as plain text.";

// The summary's subject, or "(no subject)" without one or when it is empty.
QString subject(const MessageSummary* summary);
// The first sender of the parsed message, else the summary's, else "Unknown".
QString sender(const ParsedMessage* parsed, const MessageSummary* summary);
// The parsed message's To (the summary's until it is loaded), or
// "Undisclosed recipients".
QString recipients(const ParsedMessage* parsed, const MessageSummary* summary);
// The parsed message's Cc; empty when there is none (no row is shown).
QString cc(const ParsedMessage* parsed);
// The parsed message's readable Date, else the summary's, else now.
Date date(const ParsedMessage* parsed, const MessageSummary* summary, Date now);
// The date in the locale's long date style and its short time style (no
// weekday), in the given ICU locale and zone (empty: the user's).
QString formatDate(Date date, std::string_view icuLocale = {}, std::string_view timeZone = {});

// "1 tracking image blocked", "3 tracking images blocked".
QString trackers(std::int64_t count);

// The name an attachment is offered and saved under: the sender's name made
// safe as a file name.
QString attachmentName(const MailAttachment& attachment);
// "name (size)", the size in SI units (kB, MB).
QString attachmentTitle(const MailAttachment& attachment, const QLocale& locale = QLocale());
// "Save name…".
QString attachmentTooltip(const MailAttachment& attachment);

// The address a mailto link starts a message to: the text after "mailto:" up
// to the first "?", percent-decoded (kept as written when it does not decode
// to UTF-8), without control characters (a CR or LF must not reach a header).
QString mailtoAddress(const URL& url);

// The URL to hand to the browser: http and https only, without tracking
// parameters when strip is on; nothing for any other scheme.
std::optional<URL> urlToOpen(const URL& url, bool strip);

// The deceptive-link alert's message: the sentences of every warning but
// "insecure", one a line, a blank line, then the link's address (cleaned when
// strip is on).
QString warningText(const LinkRecord& link, bool strip);

} // namespace qp::ReaderText
