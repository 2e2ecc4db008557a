#include "bench/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_bytes{0};
}  // namespace

std::uint64_t AllocationsSoFar() { return g_allocations.load(std::memory_order_relaxed); }
std::uint64_t AllocatedBytesSoFar() { return g_bytes.load(std::memory_order_relaxed); }

// The library's other forms (arrays, nothrow) come through this one; its operator delete frees
// with free().
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
