// The replacement of `operator new` behind refused_allocation.h. In a file of its own: the
// compiler must not see the allocation functions pair with these inline.
#include "tests/capture/refused_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_refuse{0};  // 0: nothing is refused
}  // namespace

void RefuseNextAllocationOf(std::size_t bytes) { g_refuse = bytes; }
bool AllocationWasRefused() { return g_refuse.load() == 0; }

namespace {
void* Allocate(std::size_t size) noexcept {
    std::size_t refused = size;
    if (size != 0 && g_refuse.compare_exchange_strong(refused, 0)) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}
}  // namespace

// Every form that the default array and nothrow forms build on, so that each block is given
// back the way it came.
void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
