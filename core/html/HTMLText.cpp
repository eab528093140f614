#include "html/HTMLText.hpp"

#include "html/HTMLEntities.hpp"
#include "html/NameSet.hpp"
#include "html/SanitizerState.hpp"
#include "util/Utf8.hpp"

#include <cstring>

namespace qp::HTMLSanitizer {

namespace {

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

    void text(std::string_view decoded) {
        for (const char c : decoded) {
            if (preformatted_ > 0) {
                // CRLF and a lone CR are one line end, and the line end just
                // after <pre> is none, as HTML reads them.
                const bool lineEnd = c == '\n' || c == '\r';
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
    void enterPre() {
        ++preformatted_;
        atPreStart_ = true;
    }
    void leavePre() {
        if (preformatted_ > 0) {
            --preformatted_;
        }
    }
    std::string take() {
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == '\t')) {
            out_.pop_back();
        }
        return std::move(out_);
    }

private:
    std::string out_;
    bool pendingSpace_ = false;
    int preformatted_ = 0;
    bool afterCR_ = false;
    bool atPreStart_ = false;
};

} // namespace

std::string plainText(std::string_view html) {
    const std::string repaired = utf8::isValid(html) ? std::string() : utf8::decodeLossy(html);
    const std::string_view input = repaired.empty() ? html : std::string_view(repaired);
    const std::size_t n = input.size();
    TextWriter out(n);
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
            i = close ? *close + 3 : n;
            continue;
        }
        if (i + 1 >= n) {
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
        if (nameStart >= n || !isAsciiLetter(static_cast<unsigned char>(input[nameStart]))) {
            out.text("<");
            ++i;
            continue;
        }
        const std::size_t end = nameEnd(input, nameStart);
        const std::string name = decodeName(input.substr(nameStart, end - nameStart));
        if (closing) {
            const std::size_t gt = input.find('>', end);
            i = gt == std::string_view::npos ? n : gt + 1;
        } else {
            i = parseAttributes(input, end).end;
            if (droppedElements().contains(name) || name == "style") {
                i = skipElement(input, name, i).end;
                continue;
            }
        }
        out.tag();
        if (name == "br") {
            out.lineBreak();
        } else if (name == "td" || name == "th") {
            if (!closing) {
                out.cellEdge();
            }
        } else if (blockElements().contains(name)) {
            out.blockEdge();
            if (name == "pre") {
                closing ? out.leavePre() : out.enterPre();
            }
        }
    }
    return out.take();
}

} // namespace qp::HTMLSanitizer
