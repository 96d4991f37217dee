// Sorts short lists of integers below a known bound a digit at a time, the
// least significant first. On lists of tens of numbers in no order, a sort
// by comparisons mispredicts about every other branch; this one has no
// branch that depends on the numbers. Lists shorter than that go to the
// usual sort.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class RadixSorter {
public:
    // For numbers below `end`: as few passes of at most eight bits as cover them.
    explicit RadixSorter(std::uint64_t end) {
        const int bits = std::max(1, static_cast<int>(std::bit_width(std::max<std::uint64_t>(end, 2) - 1)));
        passes_ = (bits + 7) / 8;
        digit_ = (bits + passes_ - 1) / passes_;
    }

    void sort(std::span<std::uint32_t> list) {
        if (list.size() < kShort) {
            std::ranges::sort(list);
            return;
        }
        scratch_.resize(list.size());
        std::uint32_t* from = list.data();
        std::uint32_t* to = scratch_.data();
        const std::uint32_t mask = (std::uint32_t{1} << digit_) - 1;
        for (int pass = 0, shift = 0; pass < passes_; ++pass, shift += digit_) {
            std::array<std::uint32_t, 256> start{};
            for (std::size_t i = 0; i < list.size(); ++i) ++start[(from[i] >> shift) & mask];
            if (start[(from[0] >> shift) & mask] == list.size()) continue;  // all alike in this digit
            std::uint32_t at = 0;
            for (std::uint32_t d = 0; d <= mask; ++d) at += std::exchange(start[d], at);
            for (std::size_t i = 0; i < list.size(); ++i) to[start[(from[i] >> shift) & mask]++] = from[i];
            std::swap(from, to);
        }
        if (from != list.data()) std::copy_n(from, list.size(), list.data());
    }

    // Shorter lists are sorted by comparisons.
    static constexpr std::size_t kShort = 32;

private:
    int passes_ = 1;
    int digit_ = 1;
    std::vector<std::uint32_t> scratch_;
};
