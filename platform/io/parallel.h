#pragma once

// Work on several threads for the few jobs that handle millions of readings at once: Load
// data and Save data of a large file.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace lumetra::platform {

// The threads worth starting for a job of `bytes` bytes when each should get at least
// `perThread`, up to `most`: never more than the processors this process may run on
// (taskset, cgroups), where more would only take turns.
unsigned threadsFor(std::size_t bytes, std::size_t perThread, unsigned most);

// Starts threads running fn(first), fn(first + 1), ... up to n of them, into threads, which
// the caller owns and joins; stops early, without an error, where the system lets no more start
// (a process limit), so that the caller does their share itself.
template <typename Fn>
void startThreads(std::vector<std::thread>& threads, unsigned first, unsigned n, const Fn& fn) {
    threads.reserve(threads.size() + n);
    try {
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back(fn, first + i);
    } catch (const std::system_error&) {
    }
}

// Two steps on the same threads, started once: first(thread) for thread 0 .. threads - 1 in
// parallel (0 here), then, once all of them are done, between() here alone, and, when it
// returns true, second(thread) in parallel again. A thread that could not be started (a
// process limit) has its shares run here. first and second must not throw; when between()
// does, the threads are let go and joined before its exception goes on.
template <typename First, typename Between, typename Second>
void runInTwoSteps(unsigned threads, const First& first, const Between& between,
                   const Second& second) {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned arrived = 0;
    std::optional<bool> go; // between()'s answer, once it has come
    const auto worker = [&](unsigned thread) {
        first(thread);
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return go.has_value(); });
        const bool next = *go;
        lock.unlock();
        if (next)
            second(thread);
    };
    std::vector<std::thread> started;
    startThreads(started, 1, std::max(threads, 1u) - 1, worker);
    const auto here = static_cast<unsigned>(started.size()) + 1; // shares run here from this on
    first(0u);
    for (unsigned t = here; t < threads; ++t)
        first(t);
    bool next = false;
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived == here - 1; });
        lock.unlock();
        try {
            next = between();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        go = next;
        changed.notify_all();
    }
    if (next) {
        second(0u);
        for (unsigned t = here; t < threads; ++t)
            second(t);
    }
    for (std::thread& thread : started)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumetra::platform
