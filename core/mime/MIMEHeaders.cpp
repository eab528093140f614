#include "mime/MIMEHeaders.hpp"

#include "mime/MailEncoding.hpp"
#include "util/AsciiText.hpp"
#include "util/UnicodeText.hpp"

namespace qp {

namespace {

bool sameName(std::string_view fieldName, std::string_view name, bool nameIsAscii) {
    if (fieldName.size() == name.size() && text::equalsIgnoringAsciiCase(fieldName, name)) {
        return true;
    }
    // Full lower-casing can map a non-ASCII name onto an ASCII one (the Kelvin
    // sign becomes "k"), so only all-ASCII pairs are settled above.
    if (nameIsAscii && text::isASCII(fieldName)) {
        return false;
    }
    return text::lowercased(fieldName) == text::lowercased(name);
}

} // namespace

const std::string* MIMEHeaders::find(std::string_view name) const {
    const bool nameIsAscii = text::isASCII(name);
    for (const Field& field : fields) {
        if (sameName(field.name, name, nameIsAscii)) {
            return &field.value;
        }
    }
    return nullptr;
}

std::optional<std::string> MIMEHeaders::operator[](std::string_view name) const {
    if (const std::string* value = find(name)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::string> MIMEHeaders::decoded(std::string_view name) const {
    if (const std::string* value = find(name)) {
        return MailEncoding::decodeHeaderValue(*value);
    }
    return std::nullopt;
}

} // namespace qp
