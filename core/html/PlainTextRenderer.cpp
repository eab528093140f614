/*
 * Turns a plain-text body into the sanitizer's document form and makes links of the URLs a regular
 * expression finds. render converts the text to UTF-16 for ICU and binds the thread's compiled
 * pattern to it through a LinkMatcher for the length of the call. It then walks the matches in
 * order, escaping the text between them. Each link that parses is recorded in SanitizedHTML::links
 * and written as an anchor that points at its index.
 */
#include "html/PlainTextRenderer.hpp"

#include "html/DocumentTemplate.hpp"
#include "html/HTMLEntities.hpp"
#include "html/HTMLSanitizer.hpp"
#include "html/LinkCleaner.hpp"
#include "util/Utf8.hpp"

#include <limits>
#include <memory>
#include <unicode/uregex.h>

namespace qp::HTMLSanitizer {

namespace {

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// A compiled expression holds its match state, so each thread compiles its
// own once and keeps it.
URegularExpression* linkPatternForThisThread() {
    // The pattern is compiled on a thread's first call; if compilation fails, the pointer stays
    // null for that thread and every text is rendered without links.
    thread_local const Regex pattern = [] {
        const std::u16string source = utf8::toUtf16(plainTextLinkPattern);
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression* compiled =
            uregex_open(source.data(), static_cast<int32_t>(source.size()), UREGEX_CASE_INSENSITIVE,
                        nullptr, &status);
        return Regex(U_SUCCESS(status) ? compiled : nullptr);
    }();
    return pattern.get();
}

// Points the thread's expression at a text for one call, and away from it
// (the text dies with the call) when the call ends.
class LinkMatcher {
public:
    // A text longer than ICU's int32_t lengths allow is not matched at all, and the matcher stays
    // false.
    explicit LinkMatcher(std::u16string_view text) {
        URegularExpression* pattern = linkPatternForThisThread();
        if (pattern == nullptr ||
            text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(pattern, text.data(), static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status)) {
            regex_ = pattern;
        }
    }
    // Clearing the text stops the shared pattern from holding a pointer into a string that is
    // about to be destroyed.
    ~LinkMatcher() {
        if (regex_ != nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            uregex_setText(regex_, u"", 0, &status);
        }
    }
    LinkMatcher(const LinkMatcher&) = delete;
    LinkMatcher& operator=(const LinkMatcher&) = delete;

    URegularExpression* get() const { return regex_; }
    explicit operator bool() const { return regex_ != nullptr; }

private:
    URegularExpression* regex_ = nullptr;
};

std::string escapedPiece(std::u16string_view text) {
    return escape(utf8::fromUtf16(text));
}

} // namespace

SanitizedHTML render(std::string_view plainText) {
    SanitizedHTML result;
    std::string body = "<div class=\"qp-plain\">";
    const std::u16string text = utf8::toUtf16(plainText);
    const std::u16string_view view(text);

    const LinkMatcher regex(view);
    UErrorCode status = U_ZERO_ERROR;

    std::size_t last = 0;
    // On a failed match or status the loop ends, and the rest of the text is escaped as plain text
    // below.
    while (regex && uregex_findNext(regex.get(), &status) && U_SUCCESS(status)) {
        const int32_t start = uregex_start(regex.get(), 0, &status);
        const int32_t end = uregex_end(regex.get(), 0, &status);
        // The offsets are UTF-16 code units, which is why the pieces are cut from the UTF-16 view.
        if (U_FAILURE(status) || start < 0 || end <= start) {
            break;
        }
        body.append(escapedPiece(view.substr(last, static_cast<std::size_t>(start) - last)));
        const std::string matched = utf8::fromUtf16(
            view.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        last = static_cast<std::size_t>(end);
        const auto url = URL::parse(matched);
        // A match the URL parser rejects stays in the text, escaped and without a link.
        if (!url) {
            body.append(escape(matched));
            continue;
        }
        // The record's position in links is the number after the prefix, so the third link gets
        // "quillpost-link:2". The record keeps the URL as written; only the tooltip is cleaned.
        const std::size_t index = result.links.size();
        result.links.push_back(LinkRecord{*url, matched});
        body.append("<a href=\"");
        body.append(linkPrefix);
        body.append(std::to_string(index));
        body.append("\" title=\"");
        body.append(escape(LinkCleaner::clean(*url).absoluteString()));
        body.append("\">");
        body.append(escape(matched));
        body.append("</a>");
    }
    // This also covers a text with no match: last is still 0 and the whole text is escaped.
    body.append(escapedPiece(view.substr(last)));
    body.append("</div>");

    result.document = wrapDocument(body, false);
    return result;
}

} // namespace qp::HTMLSanitizer
