#include "util/Graphemes.hpp"

#include "util/AsciiText.hpp"

#include <memory>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace qp::text {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Opening a break iterator loads rules; each thread keeps one to reuse (an
// iterator is not safe to share between threads).
UBreakIterator* characterIterator() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? opened
                                                                                      : nullptr);
    }();
    return iterator.get();
}

} // namespace

std::vector<size_t> graphemeEnds(std::string_view text, size_t limit) {
    std::vector<size_t> ends;
    if (text.empty() || limit == 0) {
        return ends;
    }
    if (isASCII(text)) {
        for (size_t i = 0; i < text.size() && ends.size() < limit; ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            ends.push_back(i + 1);
        }
        return ends;
    }
    UBreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        // Without ICU data every byte would be wrong; one character for the
        // whole text keeps callers from cutting inside a sequence.
        ends.push_back(text.size());
        return ends;
    }
    ubrk_setUText(iterator, utext, &status);
    // ICU maps ill-formed UTF-8 to U+FFFD but keeps native (byte) offsets.
    for (int32_t end = ubrk_following(iterator, 0); end != UBRK_DONE && ends.size() < limit;
         end = ubrk_next(iterator)) {
        ends.push_back(static_cast<size_t>(end));
    }
    // Detach the iterator from the text before the text goes away.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    ubrk_setUText(iterator, empty, &status);
    utext_close(utext);
    utext_close(empty);
    return ends;
}

size_t prefixOfCharacters(std::string_view text, size_t count) {
    if (count == 0) {
        return 0;
    }
    const std::vector<size_t> ends = graphemeEnds(text, count);
    return ends.size() < count ? text.size() : ends.back();
}

} // namespace qp::text
