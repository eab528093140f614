#include "app/platform/LargeBlocks.hpp"

#include <malloc.h>

namespace qp {

void keepLargeBlocksMapped() {
    // Setting the threshold at all turns its raising off.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes));
}

} // namespace qp
