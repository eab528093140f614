/*
 * Scans a document once for three attribute names, ignoring ASCII case, and escapes the first
 * letter of each match as a numeric character reference. A Content-Security-Policy http-equiv is
 * left untouched. Bytes between matches are copied in runs, and the output buffer is built only
 * once a match is found.
 */
#include "app/reader/MarkupDefuser.hpp"

#include <QStringDecoder>
#include <array>
#include <string_view>

namespace qp {

namespace {

constexpr std::array<std::string_view, 3> names = {"srcdoc", "shadowroot", "http-equiv"};
constexpr std::string_view keptEquiv = "content-security-policy";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithFolded(std::string_view text, std::size_t at, std::string_view word) {
    // Also false when fewer than word.size() bytes remain, so the comparison never reads past the
    // end.
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether the "http-equiv" whose name ends at `at` is given the value
// Content-Security-Policy, written plainly (quoted or not).
bool namesThePolicy(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    if (at == text.size() || text[at] != '=') {
        return false;
    }
    ++at;
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    char quote = 0;
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        quote = text[at++];
    }
    if (!startsWithFolded(text, at, keptEquiv)) {
        return false;
    }
    at += keptEquiv.size();
    if (at == text.size()) {
        return false;
    }
    // A quoted value must close with the same quote, and an unquoted one must end at whitespace,
    // '>' or '/', so "content-security-policy-x" does not count.
    return quote ? text[at] == quote : isSpace(text[at]) || text[at] == '>' || text[at] == '/';
}

// The document after its two-byte order mark, as UTF-8.
QByteArray fromUtf16(const QByteArray& html, bool bigEndian) {
    QStringDecoder decode(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                          QStringConverter::Flag::Stateless);
    return QString(decode(QByteArrayView(html).sliced(2))).toUtf8();
}

} // namespace

QByteArray defuseMarkup(QByteArray html) {
    if (html.startsWith("\xFF\xFE") || html.startsWith("\xFE\xFF")) {
        // A leading FE marks big-endian; otherwise the mark is FF FE, which is little-endian.
        html = fromUtf16(html, html.startsWith("\xFE"));
    }
    const std::string_view text(html.constData(), static_cast<std::size_t>(html.size()));
    QByteArray out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = lower(text[i]);
        // Only 's' and 'h' can begin one of the names, so every other byte is skipped at once.
        if (c != 's' && c != 'h') {
            continue;
        }
        for (const std::string_view name : names) {
            if (name.front() != c || !startsWithFolded(text, i, name)) {
                continue;
            }
            if (name == names[2] && namesThePolicy(text, i + name.size())) {
                break;
            }
            if (out.isEmpty()) {
                out.reserve(html.size() + 64);
            }
            out.append(text.data() + copied, static_cast<qsizetype>(i - copied));
            // The byte's own value is written, so "srcdoc" becomes "&#115;rcdoc" and "SRCDOC"
            // becomes "&#83;RCDOC".
            out.append("&#" + QByteArray::number(static_cast<unsigned char>(text[i])) + ';');
            copied = i + 1;
            break;
        }
    }
    // With no match, the input is returned as it is, already converted from UTF-16 if it began
    // with a mark.
    if (copied == 0) {
        return html;
    }
    out.append(text.data() + copied, static_cast<qsizetype>(text.size() - copied));
    return out;
}

} // namespace qp
