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

// Milliseconds since 1970 as Gmail writes them; 0 unless the whole text is a
// finite number.
double millisecondsOf(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return 0;
    }
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

std::string messagePath(const std::string& id) {
    return "messages/" + gmailpath::segment(id);
}

} // namespace

MessageSummary GmailProvider::summary(const Json& object, const UUID& accountID, Date now) {
    std::map<std::string, std::string> headers;
    const Json* payload = gmailjson::object(object, "payload");
    if (payload != nullptr) {
        for (const Json* header : gmailjson::objects(*payload, "headers")) {
            const auto name = gmailjson::text(*header, "name");
            const auto value = gmailjson::text(*header, "value");
            if (name && value) {
                headers.insert_or_assign(text::asciiLowercased(*name), *value);
            }
        }
    }
    auto header = [&](const char* name) {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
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
    s.snippet = HTMLSanitizer::decodeEntities(gmailjson::text(object, "snippet").value_or(""));
    const double milliseconds = millisecondsOf(gmailjson::text(object, "internalDate"));
    if (milliseconds > 0) {
        s.date = Date::fromUnix(milliseconds / 1000);
    } else if (auto date =
                   headers.contains("date") ? MailDate::parse(headers["date"]) : std::nullopt) {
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
    const Json object = gmailjson::readObject(api.request(call));
    MessageSummary result = summary(object, accountID, now ? now() : Date::now());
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
        api_.request(AuthorizedAPI::Call(messagePath(id), "GET", {{"format", "raw"}})));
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
        const Json object = gmailjson::readObject(api_.request(
            AuthorizedAPI::Call(messagePath(messageID), "GET", {{"format", "minimal"}})));
        return gmailjson::text(object, "threadId");
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qp
