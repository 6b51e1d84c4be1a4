#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define NIMBARA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define NIMBARA_OWN_ALLOCATOR 1
#endif
#endif

#ifndef NIMBARA_OWN_ALLOCATOR

// glibc's own allocator, which the definitions below count and hand on to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Counting is on only while a piece of work is measured: what is allocated or freed meanwhile
// moves the count as it would were it always on, and the rest of the program pays nothing.
std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gHeld{0};
std::atomic<std::int64_t> gPeak{0};
std::atomic<std::uint64_t> gAllocated{0};

void counted(void* block) {
    if (block == nullptr || !gCounting.load(std::memory_order_relaxed)) {
        return;
    }
    const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
    const std::int64_t held = gHeld.fetch_add(size, std::memory_order_relaxed) + size;
    gAllocated.fetch_add(static_cast<std::uint64_t>(size), std::memory_order_relaxed);
    std::int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (held > peak && !gPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void released(void* block) {
    if (block != nullptr && gCounting.load(std::memory_order_relaxed)) {
        gHeld.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)),
                        std::memory_order_relaxed);
    }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    void* block = __libc_malloc(size);
    counted(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* block = __libc_calloc(count, size);
    counted(block);
    return block;
}

void free(void* block) noexcept {
    released(block);
    __libc_free(block);
}

void* realloc(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return malloc(size);
    }
    released(block);
    void* moved = __libc_realloc(block, size);
    counted(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    void* block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* block = memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

}  // extern "C"

namespace nimbara::test {

bool heapMeterCounts() {
    return true;
}

HeapCost heapCostOf(const std::function<void()>& work) {
    const std::int64_t held = gHeld.load();
    const std::uint64_t allocated = gAllocated.load();
    gPeak.store(held);
    gCounting.store(true);
    work();
    gCounting.store(false);
    const std::int64_t peak = gPeak.load() - held;
    return {static_cast<std::size_t>(peak > 0 ? peak : 0),
            static_cast<std::size_t>(gAllocated.load() - allocated)};
}

}  // namespace nimbara::test

#else

namespace nimbara::test {

bool heapMeterCounts() {
    return false;
}

HeapCost heapCostOf(const std::function<void()>& work) {
    work();
    return {};
}

}  // namespace nimbara::test

#endif
