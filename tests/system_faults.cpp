/*
 * Keeps one plan, shared by the whole process, that says which faked calls fail, and answers the
 * fakes from it. A FailingCalls empties the plan before it puts the fakes in; the suite then adds
 * rules and limits, and each fake asks decide() or decideWrite() before making the real call. One
 * mutex guards the rules, counts and limits.
 */
#include "system_faults.h"

#include "platform/sys/system_calls.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace lumetra::test {

namespace {

struct Rule {
    Call call;
    Failure failure;
    int first; // the call's number among its kind
    int last;  // 0: no end
};

// What the fakes are told; calls may come from several threads.
struct Plan {
    std::mutex lock;
    std::vector<Rule> rules;
    std::array<int, kCallKinds> counts{};
    // -1 means no limit; 0 is a real one, under which no byte can be written.
    std::int64_t sizeLimit = -1;
    std::size_t mostPerWrite = 0;
};

Plan& plan() {
    static Plan p;
    return p;
}

void reset() {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.rules.clear();
    p.counts.fill(0);
    p.sizeLimit = -1;
    p.mostPerWrite = 0;
}

// The caller holds p.lock. The call is counted even when no rule matches, and of several matching
// rules the one added first wins.
std::optional<Failure> decideLocked(Plan& p, Call call) {
    const int n = ++p.counts[static_cast<std::size_t>(call)];
    for (const Rule& rule : p.rules)
        if (rule.call == call && n >= rule.first && (rule.last == 0 || n <= rule.last))
            return rule.failure;
    return std::nullopt;
}

} // namespace

FailingCalls::FailingCalls() {
    reset();
    faults::install();
}

FailingCalls::~FailingCalls() {
    // The real calls go back before the rules are cleared.
    platform::sys::calls::restoreAll();
    reset();
}

void FailingCalls::fail(Call call, Failure failure, int nth, int times) {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    // Rules hold absolute numbers, so nth is added to the calls already counted: after 3 writes,
    // nth 2 and times 2 give first 5 and last 6.
    const int first = p.counts[static_cast<std::size_t>(call)] + nth;
    p.rules.push_back({call, failure, first, times == 0 ? 0 : first + times - 1});
}

void FailingCalls::limitFileSize(std::int64_t bytes) {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.sizeLimit = bytes;
}

void FailingCalls::shortWrites(std::size_t bytes) {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    p.mostPerWrite = bytes;
}

int FailingCalls::count(Call call) const {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.counts[static_cast<std::size_t>(call)];
}

void faults::put(const char* name, void (*fake)()) {
    if (!platform::sys::calls::replace(name, fake)) {
        std::fprintf(stderr, "no system call %s in the table\n", name);
        std::abort();
    }
}

std::optional<Failure> faults::decide(Call call) {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    return decideLocked(p, call);
}

std::optional<Failure> faults::decideWrite(std::int64_t place, std::size_t& size) {
    Plan& p = plan();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (const std::optional<Failure> failure = decideLocked(p, Call::Write))
        return failure;
    // With a limit of 100, a write of 30 at 90 is cut to 10, and the next one, at 100, fails. An
    // empty write passes even at the limit.
    if (p.sizeLimit >= 0 && size > 0) {
        if (place >= p.sizeLimit)
            return Failure::NoRoom;
        if (static_cast<std::uint64_t>(p.sizeLimit - place) < size)
            size = static_cast<std::size_t>(p.sizeLimit - place);
    }
    // Applied after the size limit, so the smaller of the two wins.
    if (p.mostPerWrite > 0 && size > p.mostPerWrite)
        size = p.mostPerWrite;
    return std::nullopt;
}

} // namespace lumetra::test
