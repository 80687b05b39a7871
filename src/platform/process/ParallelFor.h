#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Runs item(0) .. item(items - 1) on the calling thread and on up to threads - 1 helper
// threads (never more threads than processors or items), which take the items in turn
// from one counter; returns once every item is done. A helper that cannot be started
// (no memory for its stack, the process limit reached) leaves its share to the threads
// that run: with none, the calling thread does every item. The first exception an item
// throws, on any thread, is thrown again on the calling thread once every thread is done;
// the items not yet taken are then left undone.
template <typename Item>
void parallelFor(int items, int threads, Item item)
{
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int workers = std::min({threads, processors, items});
    std::atomic<int> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (int i = next++; i < items; i = next++)
                item(i);
        } catch (...) {
            next = items;
            const std::lock_guard<std::mutex> guard(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(static_cast<std::size_t>(std::max(0, workers - 1)));
        for (int i = 1; i < workers; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // The threads that did start share the items.
    } catch (const std::bad_alloc&) {
        // As above: no room to keep more helpers.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}
