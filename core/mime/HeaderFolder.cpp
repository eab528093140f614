/*
 * Keeps written header lines within the RFC 5322 limits. fold concatenates the pieces and returns
 * the result untouched when its longest CR LF-separated line fits the hard limit. Otherwise it
 * adds CR LF before space-led pieces that would push a line past the preferred length.
 * splitAtSpaces produces such pieces, and capRuns and capSpaceRuns shorten unbroken runs so that
 * folding at spaces can keep lines under the hard limit.
 */
#include "mime/HeaderFolder.hpp"

namespace qp::HeaderFolder {

size_t longestLine(std::string_view text) {
    size_t longest = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find("\r\n", start);
        // Only CR LF ends a line; a lone LF counts as a line byte. The text ab, CR LF, cde gives
        // 3, and empty text gives 0.
        const size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        longest = std::max(longest, length);
        if (end == std::string_view::npos) {
            return longest;
        }
        start = end + 2;
    }
}

std::string fold(const std::vector<std::string>& pieces) {
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
    }
    if (longestLine(joined) <= mime_limits::maxHeaderLineOctets) {
        return joined;
    }
    std::string out;
    out.reserve(joined.size() + pieces.size() * 2);
    size_t lineLength = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        const size_t firstBreak = piece.find("\r\n");
        const size_t firstLength = firstBreak == std::string::npos ? piece.size() : firstBreak;
        // Breaks only before a piece that starts with a space, and only once something is on the
        // line. With 70 bytes so far and a 14-byte piece, 84 passes 78, so CR LF goes first and
        // the line restarts at 14. A piece without a leading space is never broken before, however
        // long the line gets.
        if (i > 0 && lineLength > 0 &&
            lineLength + firstLength > mime_limits::preferredHeaderLineOctets && !piece.empty() &&
            piece.front() == ' ') {
            out += "\r\n";
            lineLength = 0;
        }
        out += piece;
        const size_t lastBreak = piece.rfind("\r\n");
        // A piece holding its own CR LF leaves only the bytes after its last break on the current
        // line.
        lineLength = lastBreak == std::string::npos ? lineLength + piece.size()
                                                    : piece.size() - lastBreak - 2;
    }
    return out;
}

std::vector<std::string> splitAtSpaces(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        // A break goes before the first of a run of spaces that ends in a word.
        if (text[i] == ' ' && text[i - 1] != ' ') {
            size_t j = i;
            while (j < text.size() && text[j] == ' ') {
                ++j;
            }
            if (j < text.size()) {
                pieces.emplace_back(text.substr(start, i - start));
                start = i;
            }
            // Skips the rest of the run so its inner spaces are never taken as break points. A run
            // with nothing after it stays with the last piece.
            i = j - 1;
        }
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string capRuns(std::string_view text, size_t maxRun) {
    std::string out;
    out.reserve(text.size());
    size_t run = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            run = 0;
            out.push_back(' ');
            ++i;
            continue;
        }
        // Copy one whole UTF-8 sequence (a lone continuation byte alone).
        size_t length = 1;
        while (i + length < text.size() &&
               (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80 &&
               (static_cast<unsigned char>(text[i]) & 0xC0) == 0xC0) {
            ++length;
        }
        if (run + length <= maxRun) {
            out.append(text.substr(i, length));
        }
        // Dropped sequences still count, so once a run passes maxRun everything up to the next
        // space is dropped. With maxRun 4, abcé keeps abc, because the two bytes of é would make
        // 5.
        run += length;
        i += length;
    }
    return out;
}

std::string capSpaceRuns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t spaces = 0;
    for (char c : text) {
        spaces = c == ' ' ? spaces + 1 : 0;
        // Of a run of 40 spaces the first 32 are kept and the rest dropped.
        if (spaces <= mime_limits::maxSpaceRunOctets) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace qp::HeaderFolder
