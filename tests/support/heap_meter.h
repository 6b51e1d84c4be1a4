// What a piece of work costs in malloc's blocks, whatever thread or library allocates them
// (libheif and its decoders allocate with malloc, on threads of their own): the most bytes held
// at once above what was held when the work began, and every byte allocated. Counting replaces
// malloc and its kin in the program that links heap_meter.cpp; a sanitizer build keeps its own
// allocator, and then nothing is counted.
#pragma once

#include <cstddef>
#include <functional>

namespace nimbara::test {

struct HeapCost {
    std::size_t peakBytes = 0;
    std::size_t allocatedBytes = 0;
};

// Whether this build counts (false under a sanitizer).
bool heapMeterCounts();

// Runs `work` and gives what it cost. Other threads' allocations meanwhile count too; the work's
// threads must have ended when it returns.
HeapCost heapCostOf(const std::function<void()>& work);

}  // namespace nimbara::test
