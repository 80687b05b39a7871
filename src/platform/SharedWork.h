#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

// Runs item(0) .. item(items - 1) on the calling thread and on up to threads - 1 helper
// threads (never more threads than processors or items), which take the items in turn
// from one counter; returns once every item is done. A helper that cannot be started
// leaves its share to the threads that run.
template <typename Item>
void runSharedWork(int items, int threads, Item item)
{
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int workers = std::min({threads, processors, items});
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < items; i = next++)
            item(i);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}
