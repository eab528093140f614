#include "util/LocalizedOrder.hpp"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

namespace qp::text {

struct LocalizedOrder::Collator {
    UCollator* collator = nullptr;
    ~Collator() {
        if (collator) {
            ucol_close(collator);
        }
    }
};

LocalizedOrder::LocalizedOrder() : collator_(std::make_shared<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales map to ICU's en_US_POSIX, whose collation is
    // code-point order; the root collation is what a file browser shows there.
    const std::string_view locale = uloc_getDefault();
    const bool posix = locale.starts_with("en_US_POSIX") || locale == "c" || locale == "posix";
    UCollator* collator = ucol_open(posix ? "" : nullptr, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setStrength(collator, UCOL_SECONDARY);
    collator_->collator = collator;
}

bool LocalizedOrder::operator()(std::string_view a, std::string_view b) const {
    if (!collator_->collator) {
        return a < b;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto order =
        ucol_strcollUTF8(collator_->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

} // namespace qp::text
