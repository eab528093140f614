/*
 * Implements MailboxRef over a variant of Mailbox and MailLabel. key, title and systemMailbox
 * branch on the alternative held. The JSON form wraps the payload under "_0" inside an object
 * named after the case.
 */
#include "model/MailboxRef.hpp"

#include "util/Json.hpp"

namespace qp {

std::string MailboxRef::key() const {
    if (const auto* box = std::get_if<Mailbox>(&value_)) {
        return "system:" + mailbox::rawValue(*box);
    }
    // Only the id goes into the key. Two labels with one id but different paths share a key, while
    // operator== and the hash tell them apart.
    return "label:" + std::get<MailLabel>(value_).id;
}

std::optional<Mailbox> MailboxRef::systemMailbox() const {
    if (const auto* box = std::get_if<Mailbox>(&value_)) {
        return *box;
    }
    return std::nullopt;
}

std::string MailboxRef::title(ProviderKind kind) const {
    if (const auto* box = std::get_if<Mailbox>(&value_)) {
        return mailbox::title(*box, kind);
    }
    // A label's title is the last component of its path and ignores the provider kind.
    return std::get<MailLabel>(value_).name();
}

Json MailboxRef::toJson() const {
    Json payload = Json::object();
    Json json = Json::object();
    if (const auto* box = std::get_if<Mailbox>(&value_)) {
        payload["_0"] = mailbox::rawValue(*box);
        json["system"] = std::move(payload);
    } else {
        payload["_0"] = std::get<MailLabel>(value_).toJson();
        json["label"] = std::move(payload);
    }
    return json;
}

MailboxRef MailboxRef::fromJson(const Json& json) {
    json::requireObject(json, "mailbox reference");
    // Only the keys that name a case count; exactly one must be there.
    const bool hasSystem = json.contains("system");
    const bool hasLabel = json.contains("label");
    // Both keys present and both absent are rejected alike; other keys beside exactly one of them
    // are ignored.
    if (hasSystem == hasLabel) {
        throw JsonDecodeError("Invalid number of keys found, expected one.");
    }
    if (hasSystem) {
        const Json& payload = json::requireObject(json.at("system"), "system");
        // A stored string that fromRaw does not match exactly, such as "Inbox", fails decoding
        // rather than falling back to a default.
        const auto box = mailbox::fromRaw(json::requireString(payload, "_0"));
        if (!box) {
            throw JsonDecodeError("The data couldn’t be read: \"_0\" is not a known mailbox.");
        }
        return system(*box);
    }
    const Json& payload = json::requireObject(json.at("label"), "label");
    // MailLabel::fromJson decodes the label payload and requires both id and path.
    return label(MailLabel::fromJson(json::require(payload, "_0")));
}

} // namespace qp
