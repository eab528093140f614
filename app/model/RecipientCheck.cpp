#include "app/model/RecipientCheck.hpp"

#include "mime/AddressParser.hpp"
#include "model/MailError.hpp"
#include "util/Utf8.hpp"

#include <memory>
#include <unicode/uregex.h>

namespace qp {

namespace {

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// \A and \z anchor at the very ends: "$" would also match before a final
// line break.
constexpr std::u16string_view kPattern = u"\\A[^@\\s<>,;\"]+@[^@\\s<>,;\"]+\\z";

// A compiled expression holds its match state, so each thread keeps its own.
URegularExpression* pattern() {
    thread_local const Regex compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression* made = uregex_open(
            kPattern.data(), static_cast<int32_t>(kPattern.size()), 0, nullptr, &status);
        return Regex(U_SUCCESS(status) ? made : nullptr);
    }();
    return compiled.get();
}

} // namespace

bool isWellFormedRecipient(std::string_view address) {
    URegularExpression* regex = pattern();
    const std::u16string text = utf8::toUtf16(address);
    if (regex == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, text.data(), static_cast<int32_t>(text.size()), &status);
    const bool found = U_SUCCESS(status) && uregex_find(regex, 0, &status) && U_SUCCESS(status);
    // The expression must not keep pointing at this call's text.
    UErrorCode reset = U_ZERO_ERROR;
    uregex_setText(regex, u"", 0, &reset);
    return found;
}

void checkRecipientLine(std::string_view line) {
    for (const std::string& piece : AddressParser::splitList(line)) {
        const auto address = AddressParser::parseOne(piece);
        const std::string& named = address ? address->address : piece;
        if (!address || !isWellFormedRecipient(named)) {
            throw MailError::unsupported("\u201C" + named +
                                         "\u201D isn\u2019t a valid email address.");
        }
    }
}

} // namespace qp
