// One message by its id: metadata to summary, the raw source through the
// encrypted cache, and the thread id.
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailMailbox.hpp"
#include "gmail/GmailPath.hpp"
#include "gmail/GmailProvider.hpp"
#include "html/HTMLEntities.hpp"
#include "mime/AddressParser.hpp"
#include "mime/MailDate.hpp"
#include "model/MailError.hpp"
#include "util/Base64.hpp"
#include "util/Json.hpp"
#include "util/UnicodeText.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace qp {

namespace {

// The latest internal date taken: the end of year 9999, as far as dates are
// written anywhere. A later one (or one of 1e300) could not be shown or turned
// into milliseconds of a 64-bit count.
constexpr double maxMilliseconds = 253402300800000.0;

// Milliseconds since 1970 as Gmail writes them; 0 unless the whole text is a
// finite number after 1970 and before maxMilliseconds.
double millisecondsOf(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return 0;
    }
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value <= 0 ||
        value >= maxMilliseconds) {
        return 0;
    }
    return value;
}

std::string messagePath(const std::string& id) {
    return "messages/" + gmailpath::segment(id);
}

} // namespace

MessageSummary GmailProvider::summary(Json object, const UUID& accountID, Date now) {
    // Texts are moved out of the answer, not copied: a summary costs no more
    // than the answer's own strings.
    std::map<std::string, Json*> headers; // the last of each name counts
    Json* payload = gmailjson::object(object, "payload") ? &object["payload"] : nullptr;
    if (payload != nullptr) {
        for (Json* header : gmailjson::objects(*payload, "headers")) {
            const auto name = header->find("name");
            const auto value = header->find("value");
            // Only the four names asked for are of use (none is longer than 7).
            if (name != header->end() && name->is_string() &&
                name->get_ref<const std::string&>().size() <= 7 && value != header->end() &&
                value->is_string()) {
                headers.insert_or_assign(text::asciiLowercased(name->get_ref<const std::string&>()),
                                         header);
            }
        }
    }
    auto header = [&](const char* name) {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string()
                                   : gmailjson::take(*it->second, "value").value_or("");
    };
    const auto labelTexts = gmailjson::texts(object, "labelIds");
    const std::set<std::string> labels(labelTexts.begin(), labelTexts.end());

    MessageSummary s;
    s.id = gmailjson::text(object, "id").value_or("");
    s.accountID = accountID;
    if (auto from = AddressParser::parseList(header("from")); !from.empty()) {
        s.from = from.front();
    }
    s.to = AddressParser::parseList(header("to"));
    s.subject = header("subject");
    s.snippet = HTMLSanitizer::decodeEntities(gmailjson::take(object, "snippet").value_or(""));
    const double milliseconds = millisecondsOf(gmailjson::text(object, "internalDate"));
    const auto headerDate = [&]() -> std::optional<Date> {
        if (!headers.contains("date")) {
            return std::nullopt;
        }
        return MailDate::parse(header("date"));
    };
    if (milliseconds > 0) {
        s.date = Date::fromUnix(milliseconds / 1000);
    } else if (auto date = headerDate(); date && date->unixTime() < maxMilliseconds / 1000) {
        s.date = *date;
    } else {
        s.date = now;
    }
    s.isRead = !labels.contains("UNREAD");
    s.isStarred = labels.contains("STARRED");
    s.hasAttachments =
        payload != nullptr && gmailjson::text(*payload, "mimeType") == "multipart/mixed";
    s.size = gmailjson::integer(object, "sizeEstimate").value_or(0);
    s.mailbox = gmailmailbox::name(labels);
    s.labelIDs.assign(labels.begin(), labels.end());
    s.limitFields();
    return s;
}

MessageSummary GmailProvider::fetchMetadata(const std::string& id, const AuthorizedAPI& api,
                                            const UUID& accountID, const Clock& now) {
    const AuthorizedAPI::Call call(messagePath(id), "GET",
                                   {{"format", "metadata"},
                                    {"metadataHeaders", "From"},
                                    {"metadataHeaders", "To"},
                                    {"metadataHeaders", "Subject"},
                                    {"metadataHeaders", "Date"}});
    Json object =
        gmailjson::readObject(api.request(call),
                              {"id", "snippet", "internalDate", "sizeEstimate", "labelIds",
                               "payload.mimeType", "payload.headers.name", "payload.headers.value"},
                              Limits::metadataValues);
    MessageSummary result = summary(std::move(object), accountID, now ? now() : Date::now());
    // An answer without an id still belongs to the message asked for; under
    // an empty id it would vanish from its page.
    if (result.id.empty()) {
        result.id = id;
    }
    return result;
}

std::string GmailProvider::rawMessage(const std::string& id) {
    const std::string key = "gmail:" + id;
    if (cache_) {
        if (auto bytes = cache_->message(key)) {
            return std::string(bytes->begin(), bytes->end());
        }
    }
    const Json object = gmailjson::readObject(
        api_.request(AuthorizedAPI::Call(messagePath(id), "GET", {{"format", "raw"}})), {"raw"});
    const auto raw = gmailjson::text(object, "raw");
    auto bytes = raw ? base64::decodeURL(*raw) : std::nullopt;
    if (!bytes) {
        throw MailError::protocolError("Message has no raw content");
    }
    if (cache_) {
        cache_->storeMessage(
            key, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    }
    return std::move(*bytes);
}

std::optional<std::string> GmailProvider::threadID(const std::string& messageID) noexcept {
    try {
        const Json object =
            gmailjson::readObject(api_.request(AuthorizedAPI::Call(messagePath(messageID), "GET",
                                                                   {{"format", "minimal"}})),
                                  {"threadId"});
        return gmailjson::text(object, "threadId");
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qp
