// Short lists sorted a digit at a time: the same order as the usual sort,
// for bounds that take one pass or several, digits that are all alike, and
// lists on either side of where the usual sort takes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/radixSorter.h"

TEST(RadixSorter, SortsAsTheUsualSortDoes) {
    std::mt19937_64 random(7);
    const std::uint64_t bounds[] = {1, 2, 3, 255, 256, 257, 1000, 65536, 309232, std::uint64_t{1} << 24,
                                    (std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32};
    for (const std::uint64_t bound : bounds) {
        RadixSorter sorter(bound);
        for (const std::size_t size : {0UL, 1UL, 31UL, 32UL, 33UL, 70UL, 500UL}) {
            // Numbers anywhere below the bound, and numbers alike but for their low bits.
            for (const std::uint64_t spread : {bound, std::min<std::uint64_t>(bound, 4)}) {
                const std::uint64_t base = bound - spread;
                std::vector<std::uint32_t> list(size);
                for (std::uint32_t& number : list) number = static_cast<std::uint32_t>(base + random() % spread);
                std::vector<std::uint32_t> expected = list;
                std::ranges::sort(expected);
                sorter.sort(list);
                EXPECT_EQ(list, expected) << "bound " << bound << ", size " << size << ", spread " << spread;
            }
        }
    }
}
