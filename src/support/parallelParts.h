// Work on a long run of items cut into consecutive parts, each part on a
// thread of its own. Parts write only to what is theirs, so that what they
// make together is the same however many there are.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Where `count` items cut into `parts` consecutive parts of about equal
// weight: parts + 1 bounds from 0 to count. `weightBefore(i)` is the weight
// of the items before item i, ascending in i, from 0 at item 0.
template <typename WeightBefore>
std::vector<std::size_t> balancedBounds(std::size_t count, std::size_t parts, const WeightBefore& weightBefore) {
    parts = std::max<std::size_t>(1, std::min(parts, count));
    std::vector<std::size_t> bounds{0};
    const auto total = static_cast<double>(weightBefore(count));
    for (std::size_t part = 1; part < parts; ++part) {
        const double wanted = total * static_cast<double>(part) / static_cast<double>(parts);
        // The first item whose weight before it reaches the part's share.
        std::size_t low = bounds.back();
        std::size_t high = count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (static_cast<double>(weightBefore(middle)) < wanted) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        bounds.push_back(low);
    }
    bounds.push_back(count);
    return bounds;
}

// Calls `work(part, begin, end)` for each part between `bounds`, the first
// on the calling thread and each other on a thread of its own, and returns
// once all are done. The first part's exception, else another's, reaches
// the caller.
template <typename Work>
void runParts(const std::vector<std::size_t>& bounds, const Work& work) {
    const std::size_t parts = bounds.size() - 1;
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](std::size_t part) {
        try {
            work(part, bounds[part], bounds[part + 1]);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        for (; started < parts; ++started) threads.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the calling thread does the rest.
    }
    run(0);
    for (std::size_t part = started; part < parts; ++part) run(part);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// Calls `work(part, begin, end)` for runs of at most `chunk` items that
// cover [0, count), on `parts` threads (the first the calling thread), each
// part taking the next run as it finishes one: for items whose cost varies
// too much to cut them beforehand. Which part takes which run varies.
template <typename Work>
void runChunks(std::size_t count, std::size_t parts, std::size_t chunk, const Work& work) {
    chunk = std::max<std::size_t>(1, chunk);
    parts = std::max<std::size_t>(1, std::min(parts, (count + chunk - 1) / chunk));
    std::atomic<std::size_t> next = 0;
    std::vector<std::size_t> bounds(parts + 1, 0);  // the parts only
    runParts(bounds, [&](std::size_t part, std::size_t, std::size_t) {
        for (std::size_t begin = next.fetch_add(chunk); begin < count; begin = next.fetch_add(chunk)) {
            work(part, begin, std::min(count, begin + chunk));
        }
    });
}
