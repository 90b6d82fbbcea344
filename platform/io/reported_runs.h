#pragma once

// Runs of an array that threads work on in parallel and report, each with what its thread
// made of it, for the one thread that then goes through the array in order and does itself
// only what no run covers.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace lumetra::platform {

template <class Made> class ReportedRuns {
public:
    // The run [begin, end) is done, and made is what came of it. Any thread.
    void report(std::size_t begin, std::size_t end, Made made) {
        const std::lock_guard lock(mutex_);
        runs_.push_back({begin, end, std::move(made)});
    }

    // Goes through [begin, end) in order: gap(from, to) for each stretch that no run taken
    // covers, take(made) for each run that lies inside it after the runs taken before it
    // (the others are left out); then forgets every run. Not while runs are being reported.
    template <class Gap, class Take>
    void walk(std::size_t begin, std::size_t end, const Gap& gap, const Take& take) {
        std::sort(runs_.begin(), runs_.end(),
                  [](const Run& a, const Run& b) { return a.begin < b.begin; });
        std::size_t done = begin;
        for (const Run& run : runs_) {
            if (run.begin < done || run.end > end)
                continue;
            if (run.begin > done)
                gap(done, run.begin);
            take(run.made);
            done = run.end;
        }
        if (end > done)
            gap(done, end);
        runs_.clear();
    }

    void clear() { runs_.clear(); }

private:
    struct Run {
        std::size_t begin, end;
        Made made;
    };
    std::mutex mutex_;
    std::vector<Run> runs_;
};

} // namespace lumetra::platform
