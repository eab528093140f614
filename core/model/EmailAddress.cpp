/*
 * Builds, formats and encodes mailbox addresses. The constructor trims both fields, the three
 * display methods derive their text from name and address, and the JSON pair round-trips the
 * fields as stored.
 */
#include "model/EmailAddress.hpp"

#include "util/AsciiText.hpp"
#include "util/Json.hpp"
#include "util/UnicodeText.hpp"

namespace qp {

EmailAddress::EmailAddress(std::optional<std::string> name, std::string address)
    : address(text::trimWhitespaceAndNewlines(address)) {
    if (name) {
        std::string trimmed = text::trimWhitespaceAndNewlines(*name);
        if (!trimmed.empty()) {
            this->name = std::move(trimmed);
        }
    }
}

std::string EmailAddress::fullDisplay() const {
    if (!name) {
        return address;
    }
    return *name + " <" + address + ">";
}

std::string EmailAddress::shortDisplay() const {
    if (name) {
        return *name;
    }
    // Example: "@example.org" splits to ["example.org"], so the short form is "example.org". An
    // address of only at signs gives no pieces and is returned whole.
    const auto pieces = text::splitSkippingEmpty(address, '@');
    return pieces.empty() ? address : std::string(pieces.front());
}

std::string EmailAddress::editableDisplay() const {
    if (!name) {
        return address;
    }
    // A name with none of these characters needs no quotes, so the plain "Name <address>" form
    // already parses back.
    if (name->find_first_of(",<>\"@;:\\()") == std::string::npos) {
        return fullDisplay();
    }
    std::string quoted = "\"";
    for (char c : *name) {
        // Escape quotes and backslashes inside the quoted string: a name Ann "A" Lee becomes "Ann
        // \"A\" Lee".
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted += "\" <" + address + ">";
    return quoted;
}

Json EmailAddress::toJson() const {
    Json json = Json::object();
    if (name) {
        json["name"] = *name;
    }
    json["address"] = address;
    return json;
}

EmailAddress EmailAddress::fromJson(const Json& json) {
    json::requireObject(json, "address");
    EmailAddress result;
    // Fields are assigned directly, not through the trimming constructor, so stored strings keep
    // any white space and an empty stored name stays present.
    result.name = json::optionalString(json, "name");
    result.address = json::requireString(json, "address");
    return result;
}

} // namespace qp
