/*
 * Picks a thread count from the processors, the caller's limit and the amount of work, never below
 * one.
 */
#include "platform/io/parallel.h"

#include <QThread>

namespace lumetra::platform {

unsigned threadsFor(std::size_t bytes, std::size_t perThread, unsigned most) {
    // idealThreadCount() follows the affinity mask; std::thread::hardware_concurrency() does not.
    const auto processors = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    // Rounds down: 300 bytes at 128 each give 2. A perThread of 0 lifts this limit.
    const std::size_t byWork = perThread > 0 ? bytes / perThread : most;
    return static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>({processors, most, byWork})));
}

} // namespace lumetra::platform
