#include "mime/CharsetConverter.hpp"

#include "util/Utf8.hpp"

#include <climits>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unordered_map>

namespace qp::charset {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPointer = std::unique_ptr<UConverter, ConverterCloser>;

// Opening a converter parses its mapping table; each thread keeps the ones it
// has used (a UConverter holds conversion state and must not be shared). The
// names come from our own table or ICU's alias table, so the cache is bounded.
UConverter* cachedConverter(const std::string& name) {
    thread_local std::unordered_map<std::string, ConverterPointer> cache;
    if (auto found = cache.find(name); found != cache.end()) {
        return found->second.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    ConverterPointer converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) {
        cache.emplace(name, nullptr);
        return nullptr;
    }
    // Stop at the first bad sequence instead of substituting, so that the
    // caller can tell a failed decoding and move on to the next encoding.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        cache.emplace(name, nullptr);
        return nullptr;
    }
    return cache.emplace(name, std::move(converter)).first->second.get();
}

} // namespace

std::optional<std::string> converterForName(const std::string& name) {
    for (const char* standard : {"IANA", "MIME"}) {
        UErrorCode status = U_ZERO_ERROR;
        const char* canonical = ucnv_getCanonicalName(name.c_str(), standard, &status);
        if (U_SUCCESS(status) && canonical != nullptr && *canonical != '\0') {
            return std::string(canonical);
        }
    }
    // The first alias of a name is the converter it belongs to. An ambiguous
    // name (listed under several converters) is a warning, not a failure:
    // ICU then names its default choice.
    UErrorCode status = U_ZERO_ERROR;
    const char* converter = ucnv_getAlias(name.c_str(), 0, &status);
    if (U_SUCCESS(status) && converter != nullptr && *converter != '\0') {
        return std::string(converter);
    }
    return std::nullopt;
}

std::optional<std::string> decodeStrict(std::string_view bytes, const std::string& converterName) {
    if (bytes.empty()) {
        return std::string();
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX / 2)) {
        return std::nullopt;
    }
    UConverter* converter = cachedConverter(converterName);
    if (converter == nullptr) {
        return std::nullopt;
    }
    const auto length = static_cast<int32_t>(bytes.size());
    std::u16string units(bytes.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                    bytes.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        units.assign(static_cast<size_t>(written) + 1, u'\0');
        status = U_ZERO_ERROR;
        written = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                bytes.data(), length, &status);
    }
    ucnv_reset(converter);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    units.resize(static_cast<size_t>(written));
    return utf8::fromUtf16(units);
}

} // namespace qp::charset
