// Work on many items spread over several threads, with the results handed
// over in the items' order as soon as each is ready. At most `window` items
// are in flight (being worked on or waiting their turn), so memory stays
// bounded whatever the number of items.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Runs `work(item, worker)` for every item from 0 to count - 1 on `workers`
// threads (worker is 0 to workers - 1, for state of its own), and calls
// `take(item, result)` on the calling thread for each, in item order. An
// exception from `work` or `take` stops the work and reaches the caller.
template <typename Result>
void runInOrder(std::size_t count, std::size_t workers, std::size_t window,
                const std::function<Result(std::size_t item, std::size_t worker)>& work,
                const std::function<void(std::size_t item, Result& result)>& take) {
    if (count == 0) return;
    workers = std::max<std::size_t>(1, std::min(workers, count));
    window = std::max(window, workers);
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable workAllowed;
    std::condition_variable resultReady;
    std::size_t nextStart = 0;
    std::size_t nextTaken = 0;
    bool stopping = false;

    const auto worker = [&](std::size_t self) {
        for (;;) {
            std::size_t item;
            {
                std::unique_lock lock(mutex);
                workAllowed.wait(lock, [&] { return stopping || (nextStart < count && nextStart < nextTaken + window); });
                if (stopping || nextStart >= count) return;
                item = nextStart++;
            }
            Slot done;
            try {
                done.result.emplace(work(item, self));
            } catch (...) {
                done.failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                slots[item % window] = std::move(done);
            }
            resultReady.notify_all();
        }
    };

    std::vector<std::thread> threads;
    const auto stop = [&] {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        workAllowed.notify_all();
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    };
    try {
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(worker, i);
        for (std::size_t item = 0; item < count; ++item) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                Slot& waiting = slots[item % window];
                resultReady.wait(lock, [&] { return waiting.result.has_value() || waiting.failure != nullptr; });
                slot = std::move(waiting);
                waiting = Slot{};
            }
            if (slot.failure) std::rethrow_exception(slot.failure);
            take(item, *slot.result);
            // Only now is the item out of the window: the one being taken counts too.
            {
                const std::lock_guard lock(mutex);
                ++nextTaken;
            }
            workAllowed.notify_all();
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
}
