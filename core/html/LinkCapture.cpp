/*
 * Applies the link and image rules that openElement calls for a and img. A URL attribute is
 * decoded, stripped of control and invisible characters, and checked by scheme, then recorded as a
 * link or turned into an image source. Links go into state.links, and openLinkIndex marks the one
 * whose text is still being gathered until finishLink. Images update the inline-byte, tracker and
 * blocked-remote counters in the same SanitizerState. An empty image source keeps the img without
 * src but with the blocked-image marker attribute.
 */
#include "html/LinkCapture.hpp"

#include "html/HTMLEntities.hpp"
#include "html/LinkCleaner.hpp"
#include "html/SanitizerLimits.hpp"
#include "html/TrackingPixel.hpp"
#include "util/Base64.hpp"
#include "util/URL.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qp::HTMLSanitizer {
namespace {

bool contains(const auto& table, std::string_view value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           text::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A missing attribute reads as an empty string, so callers can decode it without a null check.
const std::string* rawValue(const AttributeMap& attributes, std::string_view name) {
    static const std::string empty;
    const std::string* value = attributes.find(name);
    return value ? value : &empty;
}

} // namespace

std::string cleanAttributeURL(std::string_view text) {
    // The scalars removed are single bytes up to 0x20 and 0x7F, and three-byte
    // sequences led by 0xE2 (U+200B..U+200D) or 0xEF (U+FEFF).
    if (std::none_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F || byte == 0xE2 || byte == 0xEF;
        })) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            c = 0xFFFD; // not UTF-8: kept, as the lossy decoder would give it
            utf8::append(out, static_cast<char32_t>(c));
            continue;
        }
        if (c <= 0x20 || c == 0x7F || c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) {
            continue;
        }
        // Kept characters are copied as their original bytes, not re-encoded.
        out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

// The scheme is everything before the first colon. It accepts Unicode letters and digits and "+",
// "-" and "." in any position, and the result is lowercased. No colon, an empty prefix or any
// other character gives nullopt, so "/path" and "a/b:c" count as relative.
std::optional<std::string> scheme(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    const std::string_view candidate = text.substr(0, colon);
    const auto* bytes = reinterpret_cast<const uint8_t*>(candidate.data());
    const auto length = static_cast<int32_t>(candidate.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c == '+' || c == '-' || c == '.') {
            continue;
        }
        if (c < 0) {
            return std::nullopt;
        }
        switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            break;
        default:
            return std::nullopt;
        }
    }
    return text::lowercased(candidate);
}

void finishLink(SanitizerState& state) {
    // Also clears the index and the text when no link is open, so callers may call it in any case.
    if (state.openLinkIndex) {
        state.links[*state.openLinkIndex].text =
            text::trimWhitespaceAndNewlines(decodeEntities(state.linkText));
    }
    state.openLinkIndex.reset();
    state.linkText.clear();
}

void applyAnchorRule(const AttributeMap& attributes, Attributes& kept, SanitizerState& state) {
    if (state.openLinkIndex) {
        // Anchors do not nest: a new one ends the open link and every "a".
        finishLink(state);
        // "</a>" is written directly and every "a" is erased from the stack, while elements opened
        // inside the old link stay open.
        state.output += "</a>";
        std::erase(state.openElements, std::string("a"));
    }
    // References are decoded before cleaning, so an encoded control character is removed as well.
    const std::string href = cleanAttributeURL(decodeEntities(*rawValue(attributes, "href")));
    const auto linkScheme = scheme(href);
    // An unlisted scheme or an unparsable URL leaves the anchor without href; no link is recorded
    // and no text is gathered.
    if (!linkScheme || !contains(linkSchemes, *linkScheme)) {
        return;
    }
    auto url = URL::parse(href);
    if (!url) {
        return;
    }
    const size_t index = state.links.size();
    state.links.push_back({std::move(*url), {}});
    state.openLinkIndex = index;
    state.linkText.clear();
    // A written title is removed in both modes; with indirect links the cleaned URL takes its
    // place.
    std::erase_if(kept, [](const Attribute& pair) { return pair.name == "title"; });
    const URL& recorded = state.links[index].url;
    if (state.options.indirectLinks) {
        // The href is linkPrefix followed by the link's index in state.links, e.g. 2 for the third
        // link.
        kept.insert(kept.begin(), {"href", std::string(linkPrefix) + std::to_string(index)});
        kept.push_back({"title", LinkCleaner::clean(recorded).absoluteString()});
    } else {
        kept.insert(kept.begin(), {"href", recorded.absoluteString()});
    }
}

// Returns nullopt to drop the image, an empty string to keep it blocked, or the source to write.
std::optional<std::string> imageSource(const AttributeMap& attributes, SanitizerState& state,
                                       const std::string* filteredStyle) {
    const std::string source = cleanAttributeURL(decodeEntities(*rawValue(attributes, "src")));
    const auto imageScheme = scheme(source);
    if (!imageScheme) {
        return std::nullopt; // relative or empty
    }
    if (*imageScheme == "cid") {
        const std::string_view raw = std::string_view(source).substr(4);
        // A percent-encoded id is decoded, and the raw text is used when decoding fails. The
        // lookup tries the bare id, then the id in angle brackets.
        const std::string id = URL::percentDecoded(raw).value_or(std::string(raw));
        const auto& images = state.options.inlineImages;
        auto entry = images.find(id);
        if (entry == images.end()) {
            entry = images.find("<" + id + ">");
        }
        if (entry == images.end() ||
            !contains(inlineImageTypes, text::lowercased(entry->second.mimeType))) {
            return std::nullopt;
        }
        // Keeping the Content-ID reference counts no bytes against the budget.
        if (state.options.keepContentIDs) {
            return "cid:" + id;
        }
        // A refused image still counts, so every later one is refused too.
        state.inlineImageBytes += entry->second.data.size();
        // The image whose bytes push the total past the budget is blocked, and so is each one
        // after it.
        if (state.inlineImageBytes > inlineImageBudget) {
            return std::string();
        }
        return "data:" + entry->second.mimeType + ";base64," + base64::encode(entry->second.data);
    }
    if (*imageScheme == "data") {
        if (std::any_of(dataImagePrefixes.begin(), dataImagePrefixes.end(),
                        [&](std::string_view prefix) {
                            return startsWithIgnoringAsciiCase(source, prefix);
                        })) {
            return source;
        }
        return std::nullopt;
    }
    if (*imageScheme == "http" || *imageScheme == "https") {
        // A source without a host (or that is no URL at all) could not be
        // judged by its host: it goes, as a link without one does.
        if (!URL::parse(source)) {
            return std::nullopt;
        }
        if (isTrackingPixel(source, attributes, filteredStyle)) {
            ++state.trackers;
            return std::nullopt;
        }
        if (!state.options.allowRemoteImages) {
            ++state.blockedRemoteImages;
            return std::string();
        }
        if (startsWithIgnoringAsciiCase(source, "http:")) {
            return "https:" + source.substr(5);
        }
        return source;
    }
    return std::nullopt;
}

// Returns false to drop the img. A kept source goes first among the attributes.
bool applyImageRule(const AttributeMap& attributes, Attributes& kept, SanitizerState& state) {
    // The tracking test judges the style the image is written with.
    const auto style = std::find_if(kept.begin(), kept.end(),
                                    [](const Attribute& pair) { return pair.name == "style"; });
    auto source = imageSource(attributes, state, style == kept.end() ? nullptr : &style->value);
    if (!source) {
        return false;
    }
    if (source->empty()) {
        kept.push_back({std::string(blockedImageMarker), {}});
    } else {
        kept.insert(kept.begin(), {"src", std::move(*source)});
    }
    return true;
}

} // namespace qp::HTMLSanitizer
