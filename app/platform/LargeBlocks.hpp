#pragma once

#include <cstddef>

namespace qp {

// Blocks of at least this many bytes are mapped for themselves and given
// back to the system when freed (glibc's own starting threshold).
inline constexpr std::size_t largeBlockBytes = 128 * 1024;

// Keeps the C library from raising that threshold as the process runs. By
// default glibc raises it to the size of each large block freed, after which
// blocks that size (the summary snapshot, several MB, written at each new
// page) come from the heaps of the threads that made them, and their pages
// stay with the process. Call before any other thread starts.
void keepLargeBlocksMapped();

} // namespace qp
