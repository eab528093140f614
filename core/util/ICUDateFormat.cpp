#include "util/ICUDateFormat.hpp"

#include "util/Utf8.hpp"

#include <unordered_map>

namespace qp::icu_date {

namespace {

// Callers use a handful of zones and locales; a thread that somehow meets
// many starts its collection again rather than grow without bound.
constexpr size_t maxFormattersPerThread = 32;

std::string keyFor(const FormatterSpec& spec) {
    std::string key = std::to_string(spec.timeStyle) + "|" + std::to_string(spec.dateStyle) + "|" +
                      std::string(spec.locale) + "|" + std::string(spec.timeZoneID) + "|";
    key += utf8::fromUtf16(spec.pattern);
    return key;
}

} // namespace

Formatter open(const FormatterSpec& spec) {
    const std::string locale(spec.locale);
    const std::u16string zone = utf8::toUtf16(spec.timeZoneID);
    UErrorCode status = U_ZERO_ERROR;
    Formatter formatter(udat_open(
        spec.timeStyle, spec.dateStyle, spec.locale.empty() ? nullptr : locale.c_str(),
        spec.timeZoneID.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
        spec.timeZoneID.empty() ? 0 : static_cast<int32_t>(zone.size()),
        spec.pattern.empty() ? nullptr : reinterpret_cast<const UChar*>(spec.pattern.data()),
        spec.pattern.empty() ? 0 : static_cast<int32_t>(spec.pattern.size()), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return formatter;
}

UDateFormat* forThisThread(const FormatterSpec& spec) {
    thread_local std::unordered_map<std::string, Formatter> formatters;
    std::string key = keyFor(spec);
    if (auto found = formatters.find(key); found != formatters.end()) {
        return found->second.get();
    }
    if (formatters.size() >= maxFormattersPerThread) {
        formatters.clear();
    }
    return formatters.emplace(std::move(key), open(spec)).first->second.get();
}

std::string format(const UDateFormat* formatter, Date date) {
    if (formatter == nullptr) {
        return {};
    }
    std::u16string buffer(64, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        udat_format(formatter, date.unixTime() * 1000.0, reinterpret_cast<UChar*>(buffer.data()),
                    static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.assign(static_cast<size_t>(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        length = udat_format(formatter, date.unixTime() * 1000.0,
                             reinterpret_cast<UChar*>(buffer.data()),
                             static_cast<int32_t>(buffer.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) {
        return {};
    }
    buffer.resize(static_cast<size_t>(length));
    return utf8::fromUtf16(buffer);
}

} // namespace qp::icu_date
