#pragma once

// Work on several threads for the few jobs that handle millions of readings at once (Load
// data, and what a large append then has to account for).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace lumetra::platform {

// The threads worth starting for a job of `bytes` bytes when each should get at least
// `perThread`, up to `most`: never more than the processors this process may run on
// (taskset, cgroups), where more would only take turns.
unsigned threadsFor(std::size_t bytes, std::size_t perThread, unsigned most);

// Runs work(0) .. work(n - 1) side by side: work(0) here, the others on threads of their own;
// those that no thread could be started for run here as well (a process limit). work must not
// throw.
template <typename Work> void runSideBySide(unsigned n, const Work& work) {
    std::vector<std::thread> threads;
    threads.reserve(n);
    unsigned started = 1;
    try {
        for (; started < n; ++started)
            threads.emplace_back(work, started);
    } catch (const std::system_error&) {
    }
    work(0u);
    for (unsigned i = started; i < n; ++i)
        work(i);
    for (std::thread& thread : threads)
        thread.join();
}

// Runs work(thread, i) for every i below count on `threads` threads (thread: 0 ..
// threads - 1, one at a time each), every thread taking the next i as it finishes one: a
// thread slowed down (another process on its processor) holds up only the i it took. work
// must not throw.
template <typename Work> void shareOut(unsigned threads, std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    runSideBySide(std::max(1u, threads), [&](unsigned thread) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(thread, i);
    });
}

} // namespace lumetra::platform
