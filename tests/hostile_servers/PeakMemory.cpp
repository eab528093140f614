/*
 * Replaces the global operator new and delete so that each heap block's usable size is added to a
 * live byte count when it is handed out and taken off when it is freed, with a shared peak kept
 * above that count. A PeakMemory records the live count at construction and resets the shared peak
 * to it, so peak() gives the most held above that base since then. Because the peak is shared, a
 * newer PeakMemory restarts it for any older one still alive.
 */
#include "PeakMemory.hpp"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::size_t> liveBytes = 0;
std::atomic<std::size_t> peakBytes = 0;

void* allocate(std::size_t size) {
    // Size 0 still gets a distinct block, since operator new must return a unique non-null
    // pointer.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p) {
        // Uses the usable size, not the requested one, so release subtracts exactly what was
        // added.
        const std::size_t live = liveBytes += malloc_usable_size(p);
        std::size_t peak = peakBytes.load();
        // Raises the peak only while live exceeds it; a failed exchange reloads peak and tries
        // again.
        while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

void release(void* p) noexcept {
    if (p) {
        liveBytes -= malloc_usable_size(p);
        std::free(p);
    }
}

} // namespace

// Every form that allocates, and every form that frees, is replaced, so
// allocation and release always pair up under the sanitizers.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace qp::test {

PeakMemory::PeakMemory() : start_(liveBytes.load()) {
    peakBytes = start_;
}

std::size_t PeakMemory::peak() const {
    const std::size_t peak = peakBytes.load();
    // 0 when nothing rose above the base.
    return peak > start_ ? peak - start_ : 0;
}

} // namespace qp::test
