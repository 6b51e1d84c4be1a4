// Counts the comparisons of two texts' characters (what QString's == does for two texts of one
// length) made on the calling thread, by the test's code and the code it runs alike. The test
// program that uses it is linked with Qt's comparison routed through this file
// (tests/CMakeLists.txt).
#pragma once

#include <cstdint>

namespace nimbara::test {

// The texts compared on this thread so far.
std::uint64_t textComparisons();

}  // namespace nimbara::test
