/*
 * Opens ICU date formatters, caches them per thread under a key built from every option, and
 * formats a Date through one. format passes the Date as milliseconds since 1970, writes UTF-16
 * into a buffer grown when too small, and returns UTF-8.
 */
#include "util/ICUDateFormat.hpp"

#include "util/Utf8.hpp"

#include <unordered_map>

namespace qp::icu_date {

namespace {

// Callers use a handful of zones and locales; a thread that somehow meets
// many starts its collection again rather than grow without bound.
constexpr size_t maxFormattersPerThread = 32;

// The key holds every field that open uses, so equal keys always mean equal options; the pattern
// goes last, converted to UTF-8.
std::string keyFor(const FormatterOptions& options) {
    std::string key = std::to_string(options.timeStyle) + "|" + std::to_string(options.dateStyle) +
                      "|" + std::string(options.locale) + "|" + std::string(options.timeZoneID) +
                      "|";
    key += utf8::fromUtf16(options.pattern);
    return key;
}

} // namespace

Formatter open(const FormatterOptions& options) {
    const std::string locale(options.locale);
    const std::u16string zone = utf8::toUtf16(options.timeZoneID);
    UErrorCode status = U_ZERO_ERROR;
    // Empty strings are passed as null with length 0, which ICU takes as the default locale or
    // zone, or as no pattern so the two styles apply.
    Formatter formatter(udat_open(
        options.timeStyle, options.dateStyle, options.locale.empty() ? nullptr : locale.c_str(),
        options.timeZoneID.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
        options.timeZoneID.empty() ? 0 : static_cast<int32_t>(zone.size()),
        options.pattern.empty() ? nullptr : reinterpret_cast<const UChar*>(options.pattern.data()),
        options.pattern.empty() ? 0 : static_cast<int32_t>(options.pattern.size()), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return formatter;
}

UDateFormat* forThisThread(const FormatterOptions& options) {
    thread_local std::unordered_map<std::string, Formatter> formatters;
    std::string key = keyFor(options);
    if (auto found = formatters.find(key); found != formatters.end()) {
        return found->second.get();
    }
    // Clearing the map closes every formatter this thread holds, so pointers returned earlier by
    // forThisThread on this thread no longer point to a live formatter.
    if (formatters.size() >= maxFormattersPerThread) {
        formatters.clear();
    }
    // A failed open is stored too, as null, so later calls with the same options return null
    // without opening again.
    return formatters.emplace(std::move(key), open(options)).first->second.get();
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
    // On overflow the first call still reports the length needed; the buffer is grown to that plus
    // one and formatting repeated.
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
