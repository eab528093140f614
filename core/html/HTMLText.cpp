/*
 * Extracts the readable text from mail HTML with a scanner shaped like the sanitizer's. Text runs
 * are decoded and handed to a TextWriter, comments and declarations are skipped, dropped elements
 * and style are skipped with their content, and tag names steer line breaks, cell tabs and list
 * marks. TextWriter owns the output and the white-space state that lasts across tags (pending
 * space, pre depth, CR tracking). ListNumbers keeps one counter per open list. Invalid UTF-8 is
 * replaced once at the start, so every later piece is valid.
 */
#include "html/HTMLText.hpp"

#include "html/HTMLEntities.hpp"
#include "html/NameSet.hpp"
#include "html/SanitizerState.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace qp::HTMLSanitizer {

namespace {

// Elements that begin and end on their own line; body and html count here too.
const NameSet& blockElements() {
    static const NameSet set{
        "address", "article", "aside", "blockquote", "caption", "center",  "dd",    "details",
        "div",     "dl",      "dt",    "figcaption", "figure",  "footer",  "h1",    "h2",
        "h3",      "h4",      "h5",    "h6",         "header",  "hr",      "li",    "main",
        "nav",     "ol",      "p",     "pre",        "section", "summary", "table", "tbody",
        "tfoot",   "thead",   "tr",    "ul",         "body",    "html",
    };
    return set;
}

class TextWriter {
public:
    explicit TextWriter(std::size_t expected) { out_.reserve(expected / 2); }

    // Outside pre, each run of white space becomes at most one space. It is written only before
    // the next visible character, and never at the start of the output or after a line break or
    // tab; for example, "  a \n b" gives "a b".
    void text(std::string_view decoded) {
        for (const char c : decoded) {
            if (c == '\0') {
                continue; // a web page shows nothing for it either
            }
            if (preformatted_ > 0) {
                // CRLF and a lone CR are one line end, and the line end just
                // after <pre> is none, as HTML reads them.
                const bool lineEnd = c == '\n' || c == '\r';
                // For example, "<pre>\r\nx" writes only "x": the CR is the line end just after
                // <pre>, and the LF after that CR is skipped.
                const bool skip = (c == '\n' && afterCR_) || (lineEnd && atPreStart_);
                afterCR_ = c == '\r';
                atPreStart_ = false;
                if (!skip) {
                    out_ += lineEnd ? '\n' : c;
                }
                pendingSpace_ = false;
            } else if (isWhitespace(static_cast<unsigned char>(c))) {
                pendingSpace_ = true;
            } else {
                if (pendingSpace_ && !out_.empty() && out_.back() != '\n' && out_.back() != '\t') {
                    out_ += ' ';
                }
                pendingSpace_ = false;
                out_ += c;
            }
        }
    }
    void lineBreak() {
        out_ += '\n';
        pendingSpace_ = false;
    }
    // A break unless the text is at the start of a line already.
    void blockEdge() {
        if (!out_.empty() && out_.back() != '\n') {
            lineBreak();
        }
        pendingSpace_ = false;
    }
    // Cells are separated by a tab unless the cell starts a line, so the first cell after a row's
    // line break gets none.
    void cellEdge() {
        if (!out_.empty() && out_.back() != '\n') {
            out_ += '\t';
        }
        pendingSpace_ = false;
    }
    // Any tag: a CR before it and an LF after it are two line ends.
    void tag() {
        afterCR_ = false;
        atPreStart_ = false;
    }
    // A list item's mark at the start of its line.
    void marker(const std::string& mark) {
        out_ += mark;
        pendingSpace_ = false;
    }
    void enterPre() {
        ++preformatted_;
        atPreStart_ = true;
    }
    void leavePre() {
        if (preformatted_ > 0) {
            --preformatted_;
        }
    }
    // Trailing line breaks and tabs are trimmed. A pending space is only ever written before text,
    // so there are no trailing spaces.
    std::string take() {
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == '\t')) {
            out_.pop_back();
        }
        return std::move(out_);
    }

private:
    std::string out_;
    bool pendingSpace_ = false;
    // A depth, so nested pre elements stay preformatted until the outermost one closes; it never
    // drops below zero.
    int preformatted_ = 0;
    bool afterCR_ = false;
    bool atPreStart_ = false;
};

// The marks in front of list items, as the web view draws them: a bullet,
// or the next number of an ordered list.
class ListNumbers {
public:
    void enter(bool ordered, std::optional<std::int64_t> start) {
        // An ordered list counts from its start attribute, or from 1; an unordered list pushes the
        // sentinel.
        lists_.push_back(ordered ? start.value_or(1) : unordered);
    }
    void leave() {
        if (!lists_.empty()) {
            lists_.pop_back();
        }
    }
    // An li outside any list, or inside an unordered one, gets a bullet. A value attribute resets
    // the counter for this item and the ones after it; for example, start=5 gives "5. " and "6. ",
    // and value=10 on the third item gives "10. ".
    std::string item(std::optional<std::int64_t> value) {
        if (lists_.empty() || lists_.back() == unordered) {
            return "\u2022 ";
        }
        std::int64_t& next = lists_.back();
        if (value) {
            next = *value;
        }
        return std::to_string(next++) + ". ";
    }

private:
    // Never reached by a number: those are clamped to 32 bits and each item
    // adds one.
    static constexpr std::int64_t unordered = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> lists_;
};

// An integer attribute as HTML reads it: leading white space, a sign and
// digits, anything after them ignored; clamped to 32 bits.
std::optional<std::int64_t> number(const std::string* value) {
    // For example, "  -12abc" gives -12, "+7" gives 7, "99999999999" gives 2147483647 and
    // "-99999999999" gives -2147483648; "abc" or a lone sign gives nullopt. Clamping at each digit
    // keeps the magnitude from overflowing.
    if (!value) {
        return std::nullopt;
    }
    std::size_t i = 0;
    while (i < value->size() && isWhitespace(static_cast<unsigned char>((*value)[i]))) {
        ++i;
    }
    const bool negative = i < value->size() && (*value)[i] == '-';
    i += i < value->size() && ((*value)[i] == '-' || (*value)[i] == '+') ? 1 : 0;
    constexpr std::int64_t bound = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    bool digits = false;
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
        magnitude = std::min(bound, magnitude * 10 + ((*value)[i] - '0'));
        digits = true;
    }
    if (!digits) {
        return std::nullopt;
    }
    return negative ? -magnitude : std::min(bound - 1, magnitude);
}

} // namespace

std::string plainText(std::string_view html) {
    // Only an invalid input is copied; a valid one is read in place.
    const std::string repaired = utf8::isValid(html) ? std::string() : utf8::decodeLossy(html);
    const std::string_view input = repaired.empty() ? html : std::string_view(repaired);
    const std::size_t n = input.size();
    TextWriter out(n);
    ListNumbers lists;
    std::size_t i = 0;
    while (i < n) {
        if (input[i] != '<') {
            const void* lt = std::memchr(input.data() + i, '<', n - i);
            const std::size_t end =
                lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - input.data()) : n;
            out.text(decodeEntities(input.substr(i, end - i)));
            i = end;
            continue;
        }
        if (input.substr(i, 4) == "<!--") {
            const auto close = indexOfBytes(input, "-->", i + 4);
            // An unclosed comment hides the rest of the input.
            i = close ? *close + 3 : n;
            continue;
        }
        if (i + 1 >= n) {
            // A "<" as the very last byte shows as itself.
            out.text("<");
            break;
        }
        const auto next = static_cast<unsigned char>(input[i + 1]);
        if (next == '!' || next == '?') {
            const std::size_t gt = input.find('>', i + 1);
            i = gt == std::string_view::npos ? n : gt + 1;
            continue;
        }
        const bool closing = next == '/';
        const std::size_t nameStart = i + (closing ? 2 : 1);
        // A "<" that does not start a tag name is text: only the "<" is written, and scanning
        // resumes at the next byte.
        if (nameStart >= n || !isAsciiLetter(static_cast<unsigned char>(input[nameStart]))) {
            out.text("<");
            ++i;
            continue;
        }
        const std::size_t end = nameEnd(input, nameStart);
        const std::string name = decodeName(input.substr(nameStart, end - nameStart));
        Attributes attributes;
        if (closing) {
            const std::size_t gt = input.find('>', end);
            i = gt == std::string_view::npos ? n : gt + 1;
        } else {
            ParsedAttributes parsed = parseAttributes(input, end);
            i = parsed.end;
            // style, which this text never shows, is skipped with its content, the same as the
            // dropped elements.
            if (droppedElements().contains(name) || name == "style") {
                i = skipElement(input, name, i).end;
                continue;
            }
            attributes = std::move(parsed.pairs);
        }
        out.tag();
        if (name == "br") {
            out.lineBreak();
        } else if (name == "td" || name == "th") {
            // The end of a cell writes nothing; the next cell's start adds the tab.
            if (!closing) {
                out.cellEdge();
            }
        } else if (blockElements().contains(name)) {
            // Both the start and the end of a block element break the line, before pre, lists and
            // items get their own handling.
            out.blockEdge();
            if (name == "pre") {
                closing ? out.leavePre() : out.enterPre();
            } else if (name == "ol" || name == "ul") {
                if (closing) {
                    lists.leave();
                } else {
                    lists.enter(name == "ol", number(AttributeMap(attributes).find("start")));
                }
            } else if (name == "li" && !closing) {
                out.marker(lists.item(number(AttributeMap(attributes).find("value"))));
            }
        }
    }
    return out.take();
}

} // namespace qp::HTMLSanitizer
