// Elements 0 to n-1 joined into sets (union-find): joining is transitive, and
// each set is known by one of its elements.
#pragma once

#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

class DisjointSets {
public:
    explicit DisjointSets(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0); }

    // The element that stands for the set of `element`: its smallest, so
    // that the answer does not depend on the order of the joins.
    std::size_t find(std::size_t element) {
        std::size_t root = element;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[element] != root) element = std::exchange(parent_[element], root);
        return root;
    }

    void join(std::size_t a, std::size_t b) {
        const std::size_t x = find(a);
        const std::size_t y = find(b);
        if (x < y) parent_[y] = x;
        if (y < x) parent_[x] = y;
    }

private:
    std::vector<std::size_t> parent_;
};
