#pragma once

#include <cstddef>

namespace qp::test {

// The most heap memory held at once while it lives, above what was held when
// it was made: the bytes of every block handed out through operator new and
// not yet returned, as the allocator sized them. This test program replaces
// the global operator new and delete to count them.
class PeakMemory {
public:
    PeakMemory();
    std::size_t peak() const;

private:
    std::size_t start_;
};

} // namespace qp::test
