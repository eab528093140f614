/*
 * Sanitizes mail HTML in one forward scan. sanitizeBody walks the bytes, copying text runs,
 * skipping comments, declarations and processing instructions, and turning each start or end tag
 * into a call to openElement or closeElement. Those calls check the fixed name sets and share one
 * SanitizerState, whose output string, stack of open element names, open link index and gathered
 * link text carry everything from one tag to the next. Attribute parsing reuses one buffer of
 * pairs across tags, and UTF-8 validity is checked once so later pieces can skip a replacement
 * pass. sanitize runs that pass and hands the body, the captured links and the image counters to
 * wrapDocument's result.
 */
#include "html/HTMLSanitizer.hpp"

#include "html/CSSFilter.hpp"
#include "html/DocumentTemplate.hpp"
#include "html/HTMLEntities.hpp"
#include "html/LinkCapture.hpp"
#include "html/SanitizerLimits.hpp"
#include "html/SanitizerState.hpp"
#include "util/HTMLEscape.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace qp::HTMLSanitizer {

// Elements written back out. A start tag not in this set writes nothing but its content stays, and
// closeElement ignores its end tag.
const NameSet& allowedTags() {
    static const NameSet set{
        "a",        "abbr",       "address", "article", "aside",  "b",    "bdi",    "bdo",
        "big",      "blockquote", "br",      "caption", "center", "cite", "code",   "col",
        "colgroup", "dd",         "del",     "details", "dfn",    "div",  "dl",     "dt",
        "em",       "figcaption", "figure",  "font",    "footer", "h1",   "h2",     "h3",
        "h4",       "h5",         "h6",      "header",  "hr",     "i",    "img",    "ins",
        "kbd",      "li",         "main",    "mark",    "nav",    "ol",   "p",      "pre",
        "q",        "s",          "samp",    "section", "small",  "span", "strike", "strong",
        "sub",      "summary",    "sup",     "table",   "tbody",  "td",   "tfoot",  "th",
        "thead",    "tr",         "tt",      "u",       "ul",     "var",  "wbr",
    };
    return set;
}

// Elements without content: openElement writes them without pushing them onto the open stack, and
// closeElement ignores their end tags, so "</br>" writes nothing.
const NameSet& voidElements() {
    static const NameSet set{"br", "hr", "img", "col", "wbr"};
    return set;
}

// Elements removed together with everything up to their end tag, as found by skipElement; unlike a
// tag missing from the allow list, their content does not survive.
const NameSet& droppedElements() {
    static const NameSet set{
        "script",   "iframe",   "frame",    "frameset", "object",    "embed",    "applet",
        "noscript", "noembed",  "noframes", "template", "title",     "textarea", "select",
        "option",   "svg",      "math",     "video",    "audio",     "canvas",   "xml",
        "button",   "datalist", "dialog",   "portal",   "plaintext", "xmp",
    };
    return set;
}

// Attributes copied through. "href" and "src" are absent because the anchor and image rules insert
// them themselves after checking the URL.
const NameSet& allowedAttributes() {
    static const NameSet set{
        "style",  "class",  "align",       "valign",      "width",   "height",   "bgcolor",
        "color",  "border", "cellpadding", "cellspacing", "colspan", "rowspan",  "dir",
        "lang",   "title",  "alt",         "face",        "size",    "start",    "type",
        "nowrap", "span",   "abbr",        "headers",     "scope",   "reversed", "open",
    };
    return set;
}

// Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z', e.g. 'G' (0x47) becomes 'g' (0x67); '@' (0x40)
// becomes 0x60 and '[' becomes '{', both outside the range, so they are rejected.
bool isAsciiLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// The five ASCII white space characters HTML recognizes; vertical tab and no-break space do not
// count.
bool isWhitespace(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

namespace {

// What ends a tag name: white space, "/" (as in "<br/>") or ">".
bool isNameDelimiter(unsigned char c) {
    return isWhitespace(c) || c == '/' || c == '>';
}

// Element and attribute names: decoded (replacing) and lower-cased; the
// common all-ASCII name takes the short way.
void assignName(std::string& name, std::string_view bytes) {
    // ASCII is lowercased in place while copying. At the first byte of 0x80 or above, the partial
    // work is discarded and the whole name is redone from the original bytes through the lossy
    // decoder and full Unicode lowercasing. Assigning into `name` lets a reused Attribute keep its
    // buffer.
    name.assign(bytes);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            name = text::lowercased(utf8::decodeLossy(bytes));
            return;
        }
        if (byte >= 'A' && byte <= 'Z') {
            c = static_cast<char>(byte | 0x20);
        }
    }
}

} // namespace

std::string decodeName(std::string_view bytes) {
    std::string name;
    assignName(name, bytes);
    return name;
}

// Returns the first delimiter at or after `from`, or input.size() when there is none, so a name
// may run to the end of the input.
size_t nameEnd(std::string_view input, size_t from) {
    while (from < input.size() && !isNameDelimiter(static_cast<unsigned char>(input[from]))) {
        ++from;
    }
    return from;
}

namespace {

size_t skipWhitespace(std::string_view input, size_t i) {
    while (i < input.size() && isWhitespace(static_cast<unsigned char>(input[i]))) {
        ++i;
    }
    return i;
}

// Copies a text run; ">" becomes "&gt;", everything else (character
// references included) passes through as written.
void appendText(std::string& output, std::string_view run) {
    // Only ">" needs escaping here: sanitizeBody ends every run at the next "<", and "&" is left
    // for the browser to read as a reference. For example, "a>b" becomes "a&gt;b".
    size_t start = 0;
    for (size_t gt; (gt = run.find('>', start)) != std::string_view::npos; start = gt + 1) {
        output.append(run.substr(start, gt - start));
        output += "&gt;";
    }
    output.append(run.substr(start));
}

} // namespace

std::optional<size_t> indexOfBytes(std::string_view input, std::string_view needle, size_t start) {
    // The start is checked first so that `input.size() - start` cannot underflow. An empty needle
    // gives nullopt rather than a match at `start`.
    if (needle.empty() || start > input.size() || input.size() - start < needle.size()) {
        return std::nullopt;
    }
    const size_t at = input.find(needle, start);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return at;
}

namespace {

// Bytes of a document already known to be UTF-8 need no replacement pass.
std::string decodeBytes(std::string_view bytes, bool knownValid) {
    return knownValid ? std::string(bytes) : utf8::decodeLossy(bytes);
}

// Stores `value` (bytes) into `out`, reusing its buffer.
void assignBytes(std::string& out, std::string_view value, bool knownValid) {
    if (knownValid) {
        out.assign(value);
    } else {
        out = utf8::decodeLossy(value);
    }
}

// Parses into pairs[0, count), reusing the strings already there so that a
// run does not allocate per attribute; returns the position after the tag.
size_t parseAttributesInto(std::string_view input, size_t position, bool knownValid,
                           Attributes& pairs, size_t& count) {
    // count restarts at zero, but pairs keeps its length, so entries past count still hold values
    // from an earlier tag; callers read only pairs[0, count).
    count = 0;
    const size_t n = input.size();
    size_t i = position;
    while (i < n) {
        // White space and stray slashes between attributes are skipped, so in "<p / class=x>" the
        // parser still finds class.
        while (i < n && (isWhitespace(static_cast<unsigned char>(input[i])) || input[i] == '/')) {
            ++i;
        }
        if (i >= n) {
            // A tag with no ">" consumes the rest of the input.
            return n;
        }
        if (input[i] == '>') {
            return i + 1;
        }
        // A "/" belongs to the name unless it closes the tag ("<br/>").
        const size_t nameStart = i;
        // The name runs until white space, "=", ">" or a "/" directly before ">". For example,
        // "<img a/b=1>" gives the name "a/b", and "<br x/>" gives "x".
        while (i < n) {
            const auto c = static_cast<unsigned char>(input[i]);
            if (isWhitespace(c) || c == '=' || c == '>' ||
                (c == '/' && i + 1 < n && input[i + 1] == '>')) {
                break;
            }
            ++i;
        }
        const std::string_view nameBytes = input.substr(nameStart, i - nameStart);
        std::string_view value;
        if (i < n) {
            i = skipWhitespace(input, i);
            if (i < n && input[i] == '=') {
                i = skipWhitespace(input, i + 1);
                if (i < n) {
                    // Quotes count only as the value's first byte. An unquoted value ends at white
                    // space or ">" and may itself contain quote characters.
                    const char quote = input[i];
                    if (quote == '"' || quote == '\'') {
                        // The closing quote is searched to the end of the whole
                        // input, as browsers do: an unclosed value takes the rest.
                        const size_t close = input.find(quote, i + 1);
                        const size_t valueEnd = close == std::string_view::npos ? n : close;
                        value = input.substr(i + 1, valueEnd - i - 1);
                        i = close == std::string_view::npos ? n : close + 1;
                    } else {
                        const size_t valueStart = i;
                        while (i < n && !isWhitespace(static_cast<unsigned char>(input[i])) &&
                               input[i] != '>') {
                            ++i;
                        }
                        value = input.substr(valueStart, i - valueStart);
                    }
                }
            }
        }
        // The name is empty only when its loop stopped at once on "=", as in "<p =x>"; that value
        // is parsed and then discarded.
        if (!nameBytes.empty()) {
            // The vector grows only when a tag has more attributes than any earlier one, so the
            // strings already there are reused.
            if (count == pairs.size()) {
                pairs.emplace_back();
            }
            Attribute& pair = pairs[count++];
            assignName(pair.name, nameBytes);
            assignBytes(pair.value, value, knownValid);
        }
    }
    return n;
}

} // namespace

// Form for callers without a reusable buffer. Values always go through the lossy decoder, and
// pairs is trimmed to the parsed count.
ParsedAttributes parseAttributes(std::string_view input, size_t position) {
    ParsedAttributes result;
    size_t count = 0;
    result.end = parseAttributesInto(input, position, false, result.pairs, count);
    result.pairs.resize(count);
    return result;
}

// Finds the first "</" after `start` that is followed by `name` in any ASCII case. Returns where
// that end tag starts and the position after its ">". With no such end tag both positions are n,
// so the element swallows the rest; with one but no ">" only the end is n.
SkippedElement skipElement(std::string_view input, std::string_view name, size_t start) {
    const size_t n = input.size();
    for (size_t i = start; i < n;) {
        const void* found = std::memchr(input.data() + i, '<', n - i);
        if (!found) {
            break;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(found) - input.data());
        // The length check comes first so the compared substring never reaches past the input.
        if (at + 1 < n && input[at + 1] == '/' && n - (at + 2) >= name.size() &&
            text::equalsIgnoringAsciiCase(input.substr(at + 2, name.size()), name)) {
            const size_t gt = input.find('>', at);
            return {at, gt == std::string_view::npos ? n : gt + 1};
        }
        i = at + 1;
    }
    return {n, n};
}

void openElement(const std::string& name, std::span<const Attribute> pairs, SanitizerState& state) {
    // Non-void elements beyond maxOpenElements are dropped as well, which bounds the stack depth
    // while void elements still appear.
    if (!allowedTags().contains(name)) {
        return; // the tag goes, its content stays
    }
    const bool isVoid = voidElements().contains(name);
    if (!isVoid && state.openElements.size() >= maxOpenElements) {
        return;
    }
    // Built from every parsed pair before filtering, so the anchor and image rules can read href,
    // src and other attributes that `kept` never holds.
    const AttributeMap attributes(pairs);
    Attributes kept;
    // The two extra slots are for the href or src and the title that the link and image rules may
    // add.
    kept.reserve(pairs.size() + 2);
    for (const Attribute& pair : pairs) {
        // The first of any duplicated attribute wins; for example, class=a class=b keeps
        // class="a".
        if (!allowedAttributes().contains(pair.name) ||
            std::any_of(kept.begin(), kept.end(),
                        [&](const Attribute& k) { return k.name == pair.name; })) {
            continue;
        }
        std::string value;
        // An oversized style still pushes an entry, with an empty value, so it is written as
        // style="".
        if (pair.name == "style" && pair.value.size() > maxCSSBytes) {
            // The size limit goes by the style as written, so an oversized
            // one is dropped before any of its references is decoded.
        } else {
            // decodeEntities is skipped when the value has no "&".
            value =
                pair.value.find('&') == std::string::npos ? pair.value : decodeEntities(pair.value);
            if (pair.name == "style") {
                value = sanitizeCSS(value, state.cssBudget);
            }
        }
        kept.push_back({pair.name, std::move(value)});
    }
    // When the anchor rule rejects an href, the element is kept without it. A rejected image
    // returns before anything is written or pushed, so the element vanishes.
    if (name == "a") {
        applyAnchorRule(attributes, kept, state);
    } else if (name == "img" && !applyImageRule(attributes, kept, state)) {
        return;
    }
    std::string& out = state.output;
    out += '<';
    out += name;
    for (const Attribute& pair : kept) {
        out += ' ';
        out += pair.name;
        out += "=\"";
        // Names come from the allow list or from the link and image rules, so only the values are
        // escaped.
        html::appendEscaped(out, pair.value);
        out += '"';
    }
    out += '>';
    if (!isVoid) {
        state.openElements.push_back(name);
    }
}

// Closes the nearest open element of this name, searching from the top of the stack; an end tag
// with no matching open element writes nothing.
void closeElement(const std::string& name, SanitizerState& state) {
    if (!allowedTags().contains(name) || voidElements().contains(name)) {
        return;
    }
    auto& stack = state.openElements;
    const auto found = std::find(stack.rbegin(), stack.rend(), name);
    if (found == stack.rend()) {
        return;
    }
    // The link's text is stored before the closing tags are written.
    if (name == "a" && state.openLinkIndex) {
        finishLink(state);
    }
    // An end tag also closes every element opened inside it.
    const size_t keep = static_cast<size_t>(stack.rend() - found) - 1;
    while (stack.size() > keep) {
        state.output += "</";
        state.output += stack.back();
        state.output += '>';
        stack.pop_back();
    }
}

// Appends to state.output and, on return, moves that buffer out as the result.
std::string sanitizeBody(std::string_view input, SanitizerState& state) {
    const size_t n = input.size();
    std::string& out = state.output;
    out.reserve(out.size() + n);
    // Checked once, so that names, values, CSS, link text and the body need
    // no replacement pass of their own.
    const bool valid = utf8::isValid(input);
    Attributes pairs; // reused by every start tag
    size_t i = 0;
    while (i < n) {
        if (input[i] != '<') {
            const void* lt = std::memchr(input.data() + i, '<', n - i);
            const size_t end =
                lt ? static_cast<size_t>(static_cast<const char*>(lt) - input.data()) : n;
            const std::string_view run = input.substr(i, end - i);
            // Text inside an open link is gathered for the link's label from the raw bytes;
            // finishLink decodes its references later.
            if (state.openLinkIndex) {
                state.linkText += decodeBytes(run, valid);
            }
            appendText(out, run);
            i = end;
            continue;
        }
        // Comments are matched before the general "<!" rule so that "-->", not the first ">", ends
        // them; for example, "<!-- a > b -->" is removed whole.
        if (i + 3 < n && input[i + 1] == '!' && input[i + 2] == '-' && input[i + 3] == '-') {
            const auto close = indexOfBytes(input, "-->", i + 4);
            if (!close) {
                break; // an unclosed comment swallows the rest
            }
            i = *close + 3;
            continue;
        }
        if (i + 1 >= n) {
            // A "<" as the very last byte is written escaped.
            out += "&lt;";
            break;
        }
        const auto next = static_cast<unsigned char>(input[i + 1]);
        // Doctypes, other "<!" forms and processing instructions are skipped up to the next ">";
        // without one, the rest of the input is dropped.
        if (next == '!' || next == '?') {
            const size_t gt = input.find('>', i + 1);
            if (gt == std::string_view::npos) {
                break;
            }
            i = gt + 1;
            continue;
        }
        if (next == '/' && i + 2 < n) {
            // A "</" not followed by a letter is text. Only the "<" is escaped here, and the next
            // text run copies the "/".
            if (!isAsciiLetter(static_cast<unsigned char>(input[i + 2]))) {
                out += "&lt;";
                ++i;
                continue;
            }
            const size_t end = nameEnd(input, i + 2);
            const std::string name = decodeName(input.substr(i + 2, end - i - 2));
            // Anything up to the ">" is ignored, quotes included.
            const size_t gt = input.find('>', end);
            i = gt == std::string_view::npos ? n : gt + 1;
            closeElement(name, state);
            continue;
        }
        if (isAsciiLetter(next)) {
            const size_t end = nameEnd(input, i + 1);
            const std::string name = decodeName(input.substr(i + 1, end - i - 1));
            size_t count = 0;
            // Attributes are parsed even for an element that is then dropped, so skipping its
            // content starts after the real end of the start tag, even when a quoted value holds
            // ">".
            const size_t tagEnd = parseAttributesInto(input, end, valid, pairs, count);
            if (droppedElements().contains(name)) {
                i = skipElement(input, name, tagEnd).end;
                continue;
            }
            // A style element keeps its tag but loses its attributes, and its body is replaced by
            // filtered CSS. The body is taken raw up to "</style", so tags inside it are not
            // parsed.
            if (name == "style") {
                const SkippedElement element = skipElement(input, "style", tagEnd);
                const std::string_view css = input.substr(tagEnd, element.endTagStart - tagEnd);
                out += "<style>";
                // An oversized style element is dropped before it is copied.
                if (css.size() <= maxCSSBytes) {
                    out += sanitizeCSS(decodeBytes(css, valid), state.cssBudget);
                }
                out += "</style>";
                i = element.end;
                continue;
            }
            // Only pairs[0, count) belong to this tag.
            openElement(name, std::span<const Attribute>(pairs.data(), count), state);
            i = tagEnd;
            continue;
        }
        // A "<" followed by anything else, as in "< 3" or "<1", is escaped as text.
        out += "&lt;";
        ++i;
    }
    // At the end of input, an open link is finished and every element still open is closed in
    // reverse order, so the output is always balanced.
    if (state.openLinkIndex) {
        finishLink(state);
    }
    while (!state.openElements.empty()) {
        out += "</";
        out += state.openElements.back();
        out += '>';
        state.openElements.pop_back();
    }
    // Text runs were copied as raw bytes, so an invalid input gets one replacement pass over the
    // whole output here.
    return valid ? std::move(out) : utf8::decodeLossy(out);
}

SanitizedHTML sanitize(std::string_view html, const SanitizerOptions& options) {
    SanitizerState state{options};
    // The body is built first because that pass fills the links and image counters read next.
    const std::string body = sanitizeBody(html, state);
    return SanitizedHTML{wrapDocument(body, options.allowRemoteImages), std::move(state.links),
                         state.blockedRemoteImages, state.trackers};
}

} // namespace qp::HTMLSanitizer
