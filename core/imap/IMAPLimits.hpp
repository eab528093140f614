#pragma once

#include <cstddef>

namespace qp {

// Bounds on what one IMAP server response may cost this process.
//
// The bound held: what one command's answer costs in memory is at most
// keptBytesPerWireByte times the bytes it took on the wire, plus
// keptBytesAllowance. Untagged responses the command does not ask for are
// dropped as they arrive; those it keeps are charged by the memory their
// parsed values hold (IMAPResponse::keptBytes), not by their wire size, since
// a one-byte atom costs a whole value.
struct IMAPLimits {
    // Digits of a literal length announced at the end of a line.
    static constexpr std::size_t maxLiteralDigits = 10;
    // Lines, line ends and literals of one response, and one literal.
    static constexpr std::size_t maxResponseBytes = 104'857'600;
    // All untagged responses of one command together, kept or dropped: room
    // for the largest response and more, while a server that never completes
    // a command cannot make the client read for ever.
    static constexpr std::size_t maxCommandBytes = 2 * maxResponseBytes;
    // Values in one response, those inside lists included.
    static constexpr std::size_t maxValues = 1'000'000;
    // Memory the kept responses of one command may hold per byte received
    // for it...
    static constexpr std::size_t keptBytesPerWireByte = 4;
    // ...plus this much: room for one response of maxValues small values
    // (a SEARCH of a million messages) on top of the ratio.
    static constexpr std::size_t keptBytesAllowance = 64u << 20;
    // The deepest nesting a value may sit at (a value at depth 64 fails).
    static constexpr int maxDepth = 63;
    // EXPUNGEs of one answer followed one by one to find the answers they
    // void; past this many every FETCH answer of that command counts as
    // voided (the next command asks again), so a flood costs bounded time.
    static constexpr std::size_t maxTrackedExpunges = 10'000;
    // User-perceived characters of a server's text that an error quotes, and
    // the bytes of the text looked at for them.
    static constexpr std::size_t errorTextCharacters = 300;
    static constexpr std::size_t errorTextBytes = 4096;
};

} // namespace qp
