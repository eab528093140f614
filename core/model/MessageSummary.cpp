/*
 * Keeps message summaries small and encodes them. limitFields cuts the subject, the snippet and
 * every name and address to SummaryLimits on character boundaries, and drops recipients past a
 * shared byte budget. fromJson runs limitFields after reading every key, so stored snapshots obey
 * the same limits as fresh listings. toJson writes the date as its seconds value and the account
 * id as text.
 */
#include "model/MessageSummary.hpp"

#include "util/Json.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <algorithm>

namespace qp {

namespace {

// Keeps at most maxBytes, then utf8::withoutCutCharacter trims back to a character boundary, so
// the result may fall a few bytes short of maxBytes.
void cut(std::string& text, std::size_t maxBytes) {
    if (text.size() > maxBytes) {
        text.resize(utf8::withoutCutCharacter(std::string_view(text).substr(0, maxBytes)).size());
    }
}

// Returns the bytes the address holds after cutting, with an absent name counting 0; the recipient
// budget is charged with this figure.
std::size_t cutAddress(EmailAddress& address) {
    if (address.name) {
        cut(*address.name, SummaryLimits::maxTextBytes);
    }
    cut(address.address, SummaryLimits::maxTextBytes);
    return address.name.value_or("").size() + address.address.size();
}

} // namespace

std::string MessageSummary::senderSortKey() const {
    return from ? text::lowercased(from->shortDisplay()) : std::string();
}

void MessageSummary::limitFields() {
    cut(subject, SummaryLimits::maxTextBytes);
    cut(snippet, SummaryLimits::maxTextBytes);
    if (from) {
        cutAddress(*from);
    }
    // kept is the part of the recipient budget already used. Example with a 4096 budget and
    // recipients of 3000, 1000 and 200 bytes: kept becomes 3000, then 4000, and then 200 > 96
    // stops the loop, keeping two recipients.
    std::size_t kept = 0;
    std::size_t count = 0;
    for (; count < to.size(); ++count) {
        const std::size_t bytes = cutAddress(to[count]);
        // The first recipient is admitted whatever its size, because count is 0.
        if (count > 0 && bytes > SummaryLimits::maxRecipientBytes - kept) {
            break;
        }
        // The min matters only for an oversized first recipient. Capping it keeps kept at or below
        // the budget, so the subtraction above never wraps.
        kept += std::min(bytes, SummaryLimits::maxRecipientBytes);
    }
    // Recipients from the first rejected one onward are dropped, even if a later, shorter one
    // would fit.
    to.resize(count);
}

Json MessageSummary::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["accountID"] = accountID.text();
    if (from) {
        json["from"] = from->toJson();
    }
    Json recipients = Json::array();
    for (const auto& address : to) {
        recipients.push_back(address.toJson());
    }
    json["to"] = std::move(recipients);
    json["subject"] = subject;
    json["snippet"] = snippet;
    json["date"] = date.secondsSinceReference;
    json["isRead"] = isRead;
    json["isStarred"] = isStarred;
    json["hasAttachments"] = hasAttachments;
    json["size"] = size;
    json["mailbox"] = mailbox;
    json["labelIDs"] = labelIDs;
    return json;
}

MessageSummary MessageSummary::fromJson(const Json& json) {
    json::requireObject(json, "summary");
    MessageSummary summary;
    summary.id = json::requireString(json, "id");
    // accountID must parse as a UUID; a malformed one fails the whole summary.
    const auto accountID = UUID::fromString(json::requireString(json, "accountID"));
    if (!accountID) {
        throw JsonDecodeError("The data couldn’t be read: \"accountID\" is not a UUID.");
    }
    summary.accountID = *accountID;
    // An absent "from" leaves the summary without a sender, and senderSortKey then gives "".
    if (const Json* from = json::optionalValue(json, "from")) {
        summary.from = EmailAddress::fromJson(*from);
    }
    for (const Json& address : json::requireArray(json, "to")) {
        summary.to.push_back(EmailAddress::fromJson(address));
    }
    summary.subject = json::requireString(json, "subject");
    summary.snippet = json::requireString(json, "snippet");
    summary.date = Date{json::requireDouble(json, "date")};
    summary.isRead = json::requireBool(json, "isRead");
    summary.isStarred = json::requireBool(json, "isStarred");
    summary.hasAttachments = json::requireBool(json, "hasAttachments");
    summary.size = json::requireInt64(json, "size");
    summary.mailbox = json::requireString(json, "mailbox");
    for (const Json& label : json::requireArray(json, "labelIDs")) {
        summary.labelIDs.push_back(json::asString(label, "labelIDs"));
    }
    summary.limitFields();
    return summary;
}

} // namespace qp
