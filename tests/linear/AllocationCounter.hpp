#pragma once

#include <cstddef>

namespace qp::test {

// Counts the heap allocations made through operator new on this thread while
// it lives (this test program replaces the global operator new).
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t allocations() const;
    std::size_t bytes() const;

private:
    std::size_t startAllocations_;
    std::size_t startBytes_;
};

} // namespace qp::test
