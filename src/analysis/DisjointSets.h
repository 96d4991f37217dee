// Elements 0 to n-1 joined into sets (union-find): joining is transitive, and
// each set is known by one of its elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <numeric>
#include <utility>
#include <vector>

class DisjointSets {
public:
    explicit DisjointSets(std::size_t count) : parent_(count) {
        if (count > UINT32_MAX) throw std::length_error("too many elements to join");
        std::iota(parent_.begin(), parent_.end(), 0);
    }

    // The element that stands for the set of `element`: its smallest, so
    // that the answer does not depend on the order of the joins.
    std::size_t find(std::size_t element) {
        std::uint32_t root = static_cast<std::uint32_t>(element);
        while (parent_[root] != root) root = parent_[root];
        while (parent_[element] != root) element = std::exchange(parent_[element], root);
        return root;
    }

    void join(std::size_t a, std::size_t b) {
        const std::size_t x = find(a);
        const std::size_t y = find(b);
        if (x < y) parent_[y] = static_cast<std::uint32_t>(x);
        if (y < x) parent_[x] = static_cast<std::uint32_t>(y);
    }

private:
    std::vector<std::uint32_t> parent_;  // compact: the searches that join look it up at random
};
