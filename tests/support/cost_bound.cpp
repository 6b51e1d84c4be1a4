#include "cost_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nimbara::test {

namespace {

// Repeats beyond which work too small to measure is left as measured.
constexpr int kMostRepeats = 1 << 20;

// The least CPU time of `runs` batches of `work` run `times` times in a row.
double batchSeconds(const std::function<void()>& work, int times, int runs) {
    return measureCost(
               [&work, times] {
                   for (int i = 0; i < times; ++i) {
                       work();
                   }
               },
               runs)
        .cpuSeconds;
}

}  // namespace

void expectCostFollowsSize(const std::function<std::function<void()>(int)>& prepare, int n,
                           bool bytesToo, int runs) {
    const std::function<void()> smallWork = prepare(n);
    const std::function<void()> largeWork = prepare(4 * n);
    const WorkCost small = measureCost(smallWork, runs);
    const WorkCost large = measureCost(largeWork, runs);
    const std::string both = describeAll(small) + " against " + describeAll(large);
    EXPECT_LE(large.allocatedBytes, 6 * small.allocatedBytes) << both;
    if (bytesToo) {
        EXPECT_LT(large.peakBytes, 6 * small.peakBytes) << both;
    }

    // The CPU time tells what allocates nothing (SQLite's own work, comparisons): measured over
    // enough repeats that the smaller work takes long enough for the machine's load to even out.
    int times = 1;
    double smallSeconds = small.cpuSeconds;
    double largeSeconds = large.cpuSeconds;
    while (smallSeconds < kLeastMeasuredSeconds && times < kMostRepeats) {
        const double wanted = 1.5 * kLeastMeasuredSeconds / std::max(smallSeconds / times, 1e-7);
        times = std::clamp(static_cast<int>(std::ceil(wanted)), 2 * times, kMostRepeats);
        smallSeconds = batchSeconds(smallWork, times, runs);
        largeSeconds = 0;
    }
    if (largeSeconds == 0) {
        largeSeconds = batchSeconds(largeWork, times, runs);
    }
    EXPECT_LT(largeSeconds, 10 * smallSeconds)
        << smallSeconds * 1000 << " ms against " << largeSeconds * 1000 << " ms, each work run "
        << times << " times; " << both;
}

void expectCountFollowsSize(const std::function<std::uint64_t(int)>& count, int n) {
    const std::uint64_t small = count(n);
    const std::uint64_t large = count(4 * n);
    EXPECT_LT(large, 6 * small) << small << " at " << n << " against " << large << " at " << 4 * n;
}

}  // namespace nimbara::test
