#pragma once

#include "util/Date.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unicode/udat.h>

// ICU date formatters: opened once per thread and kept, since one may not be
// used by two threads at once and opening one parses locale data.
namespace qp::icu_date {

struct FormatterCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using Formatter = std::unique_ptr<UDateFormat, FormatterCloser>;

// What a formatter is opened with. An empty locale or zone means the user's;
// a non-empty pattern replaces the two styles.
struct FormatterOptions {
    UDateFormatStyle timeStyle = UDAT_PATTERN;
    UDateFormatStyle dateStyle = UDAT_PATTERN;
    std::string_view locale;
    std::string_view timeZoneID;
    std::u16string_view pattern;
};

// A new formatter; null when ICU cannot open one.
Formatter open(const FormatterOptions& options);

// This thread's formatter for these options, opened on first use and owned by the
// thread; null when ICU cannot open one. Use it only on the calling thread.
UDateFormat* forThisThread(const FormatterOptions& options);

// The date written by the formatter, as UTF-8; empty when formatting fails.
std::string format(const UDateFormat* formatter, Date date);

} // namespace qp::icu_date
