// Device replies that libimobiledevice hands over as libplist nodes become values.
#include "backup/imd_plist.h"

#include <gtest/gtest.h>

#include <string>

#include "cost_bound.h"

namespace nimbara::backup {
namespace {

// A reply's text of ampersands is read from its node as it stands: written out as XML and read
// back, each would be a character reference, and their decoding takes time in the square of
// the text's length.
TEST(ImdPlistTest, ATextOfAmpersandsCostsInProportionToItsLength) {
    nimbara::test::expectCostFollowsSize(
        [](int n) {
            auto reply = std::make_shared<PlistHolder>(plist_new_dict());
            plist_dict_set_item(reply->get(), "Text",
                                plist_new_string(std::string(n, '&').c_str()));
            return [reply, n] {
                const auto value = toValue(reply->get());
                ASSERT_TRUE(value);
                EXPECT_EQ((*value)["Text"].toString().size(), static_cast<std::size_t>(n));
            };
        },
        // Both sizes past the largest block an allocator keeps in its size classes (128 KiB under
        // AddressSanitizer), so each size's copies cost alike per byte.
        200000);
}

}  // namespace
}  // namespace nimbara::backup
