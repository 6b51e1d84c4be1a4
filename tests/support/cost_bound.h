// The expectation the tests of a bound share: work on an input four times as large costs less
// than six times as many bytes, and less than ten times the CPU time, measured where it can't be
// told from the machine's load.
#pragma once

#include <cstdint>
#include <functional>

#include "cost_meter.h"

namespace nimbara::test {

// The least CPU time the work on the smaller input is measured over: the work is repeated until
// it takes that long, and the work on the larger input is repeated as often.
inline constexpr double kLeastMeasuredSeconds = 0.1;

// Expects the work `prepare` makes for an input of size 4n to cost less than what the work for
// size n costs (each the least of `runs` runs): less than six times the bytes allocated (and,
// unless `bytesToo` is false, the peak bytes held), which do not vary from run to run; and less
// than ten times the CPU time, each measure taking at least kLeastMeasuredSeconds. `prepare` builds
// the input; only the work it returns is measured, which must be repeatable.
void expectCostFollowsSize(const std::function<std::function<void()>(int)>& prepare, int n,
                           bool bytesToo = true, int runs = 3);

// Expects the work counted by `count` (steps, characters laid out, ..., the same from run to run)
// for an input of size 4n to be less than six times the work counted for size n.
void expectCountFollowsSize(const std::function<std::uint64_t(int)>& count, int n);

}  // namespace nimbara::test
