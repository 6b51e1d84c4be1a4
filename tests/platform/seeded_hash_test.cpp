// Keys a file can choose (row ids, page numbers) crowd no bucket of the tables that hold them.
#include "platform/seeded_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// The most keys one bucket holds after `count` multiples of the table's bucket count went in: the
// row ids a crafted file would give to put every one into one bucket of a number's own hash.
template <class Set>
std::size_t crowdedBucket(std::int64_t count) {
    Set set;
    set.reserve(static_cast<std::size_t>(count));
    const auto buckets = static_cast<std::int64_t>(set.bucket_count());
    for (std::int64_t i = 1; i <= count; ++i) {
        set.insert(i * buckets);
    }
    EXPECT_EQ(static_cast<std::int64_t>(set.bucket_count()), buckets);  // no rehash spread them
    std::size_t most = 0;
    for (std::size_t b = 0; b < set.bucket_count(); ++b) {
        most = std::max(most, set.bucket_size(b));
    }
    return most;
}

TEST(SeededHashTest, RowIdsOfOneBucketOfTheNumbersOwnHashSpreadOut) {
    ASSERT_GT(crowdedBucket<std::unordered_set<std::int64_t>>(4096), 4000u);  // the attack
    EXPECT_LT(crowdedBucket<nimbara::IdSet>(4096), 32u);
}

}  // namespace
