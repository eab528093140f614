/*
 * Replaces the global new and delete operators so that every allocation on a thread increments
 * thread-local counts of calls and bytes. AllocationCounter records those counts when it is
 * constructed and reports how much they have grown since. Because the counts are thread_local,
 * allocations made on other threads are never counted.
 */
#include "AllocationCounter.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t allocationCount = 0;
thread_local std::size_t allocatedBytes = 0;

void* allocate(std::size_t size) {
    ++allocationCount;
    allocatedBytes += size;
    // The byte count grows by the requested size, but malloc is asked for at least one byte. That
    // way a zero-size request does not yield a null that the throwing form would turn into
    // bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

// Every form that allocates with malloc, and every form that frees, is
// replaced, so allocation and release always pair up under the sanitizers.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Arrays go through the single-object form, so they are counted once, not twice.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace qp::test {

AllocationCounter::AllocationCounter()
    : startAllocations_(allocationCount), startBytes_(allocatedBytes) {}

AllocationCounter::~AllocationCounter() = default;

std::size_t AllocationCounter::allocations() const {
    // The counters only ever increase, so this unsigned difference is what was allocated since
    // construction.
    return allocationCount - startAllocations_;
}

std::size_t AllocationCounter::bytes() const {
    return allocatedBytes - startBytes_;
}

} // namespace qp::test
