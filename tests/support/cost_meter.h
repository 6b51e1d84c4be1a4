// What a piece of work costs on the calling thread: its CPU time, the most bytes it held at once
// and all the bytes it allocated. Tests of a bound run the same work on inputs of two sizes and
// compare the two costs, so the figures never depend on how fast the machine is; the bytes do not
// depend on how loaded it is either.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace nimbara::test {

struct WorkCost {
    double cpuSeconds = 0;      // the calling thread's CPU time (CLOCK_THREAD_CPUTIME_ID)
    std::size_t peakBytes = 0;  // the most bytes allocated through operator new and not yet freed
    // Every byte allocated through operator new, freed or not: the same from run to run of the
    // same work, however loaded the machine.
    std::size_t allocatedBytes = 0;
};

// The calling thread's CPU time so far, in seconds.
double threadCpuSeconds();

// Runs `work` `runs` times on this thread and keeps the least CPU time, the highest peak and the
// fewest bytes allocated.
// Counting covers operator new and delete in the test program that links this file.
WorkCost measureCost(const std::function<void()>& work, int runs = 1);

// "12.3 ms, 4.5 MiB", for the message of a failed expectation.
std::string describe(const WorkCost& cost);
// The same with the bytes allocated: "12.3 ms, 4.5 MiB, 20.1 MiB allocated".
std::string describeAll(const WorkCost& cost);

}  // namespace nimbara::test
