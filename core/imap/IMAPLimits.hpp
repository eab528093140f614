#pragma once

#include <cstddef>

namespace qp {

// Bounds on what one IMAP server response may cost this process.
struct IMAPLimits {
    // Digits of a literal length announced at the end of a line.
    static constexpr std::size_t maxLiteralDigits = 10;
    // Lines, line ends and literals of one response, and one literal.
    static constexpr std::size_t maxResponseBytes = 104'857'600;
    // All untagged responses of one command together: room for the largest
    // response and more, while a server that never completes a command
    // cannot make the client keep everything it sends.
    static constexpr std::size_t maxCommandBytes = 2 * maxResponseBytes;
    // Values in one response, those inside lists included.
    static constexpr std::size_t maxValues = 1'000'000;
    // The deepest nesting a value may sit at (a value at depth 64 fails).
    static constexpr int maxDepth = 63;
    // User-perceived characters of a server's text that an error quotes.
    static constexpr std::size_t errorTextCharacters = 300;
};

} // namespace qp
