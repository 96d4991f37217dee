// Arrays mapped for huge pages once large: they behave as any vector, across
// the size where their memory moves from the usual allocator to a mapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "support/largeArray.h"

TEST(LargeArray, GrowsPastTheMappedSizeAndKeepsItsElements) {
    using Allocator = LargeArrayAllocator<std::uint32_t>;
    constexpr std::size_t kMapped = Allocator::kLargeBytes / sizeof(std::uint32_t);
    LargeArray<std::uint32_t> values;
    for (std::uint32_t i = 0; i < 3 * kMapped; ++i) {
        values.push_back(i);
        if (values.size() == kMapped / 2 || values.size() == 2 * kMapped) {
            // Below the size, from the usual allocator; above, a mapping
            // that starts on a huge page.
            const bool mapped = values.capacity() * sizeof(std::uint32_t) >= Allocator::kLargeBytes;
            EXPECT_EQ(mapped, values.size() == 2 * kMapped);
            if (mapped) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % Allocator::kHugePage, 0u);
            }
        }
    }
    std::vector<std::uint32_t> expected(3 * kMapped);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end()));
    const LargeArray<std::uint32_t> copy = values;
    EXPECT_EQ(copy, values);
    values.resize(10);
    values.shrink_to_fit();
    EXPECT_EQ(values, LargeArray<std::uint32_t>(copy.begin(), copy.begin() + 10));
    EXPECT_EQ(LargeArray<std::uint64_t>(kMapped, 7).back(), 7u);
}
