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
    std::size_t awaitedItem = count;  // none
    bool stopping = false;

    const auto worker = [&](std::size_t self) {
        // One hold of the lock both hands a result in and takes the next item.
        std::unique_lock lock(mutex);
        for (;;) {
            workAllowed.wait(lock, [&] { return stopping || (nextStart < count && nextStart < nextTaken + window); });
            if (stopping || nextStart >= count) return;
            const std::size_t item = nextStart++;
            lock.unlock();
            Slot done;
            try {
                done.result.emplace(work(item, self));
            } catch (...) {
                done.failure = std::current_exception();
            }
            lock.lock();
            slots[item % window] = std::move(done);
            // Only the item that the caller waits for wakes it: the others
            // are taken with it, in one go.
            if (item == awaitedItem) resultReady.notify_one();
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
        const auto ready = [&](std::size_t item) {
            const Slot& slot = slots[item % window];
            return slot.result.has_value() || slot.failure != nullptr;
        };
        std::vector<Slot> batch;
        for (std::size_t item = 0; item < count;) {
            // The next item, waited for, and those after it that are ready too.
            batch.clear();
            {
                std::unique_lock lock(mutex);
                // Woken for a run of items at a time, not for each: waking
                // costs more than a cheap item's work. The items of the run
                // are all within the window, so they are all being worked on.
                const std::size_t last = std::min(count, item + std::max<std::size_t>(1, window / 2)) - 1;
                awaitedItem = last;
                resultReady.wait(lock, [&] { return ready(last); });
                awaitedItem = count;
                for (std::size_t next = item; next < count && ready(next); ++next) {
                    batch.push_back(std::move(slots[next % window]));
                    slots[next % window] = Slot{};
                }
            }
            // An item is out of the window once taken. The workers hear of
            // it a quarter of the window at a time, not at the end of the
            // batch: they would wait idle while the caller takes a long one.
            const std::size_t release = std::max<std::size_t>(1, window / 4);
            std::size_t released = item;
            for (std::size_t k = 0; k < batch.size(); ++k) {
                if (batch[k].failure) std::rethrow_exception(batch[k].failure);
                take(item++, *batch[k].result);
                if (item - released >= release || k + 1 == batch.size()) {
                    {
                        const std::lock_guard lock(mutex);
                        nextTaken = item;
                    }
                    released = item;
                    workAllowed.notify_all();
                }
            }
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
}
