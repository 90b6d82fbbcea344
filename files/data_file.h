#pragma once

// The sample data file: one reading per line, written by Save data and read back by Load data,
// with no window involved.

#include "platform/io/int_width.h"
#include "platform/io/reported_runs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumetra::files {

// The data file's name, relative: it lies in the working directory.
inline const std::string DataFileName = "data.csv";

// The jobs that may take long enough to look like a hang (a few tenths of a second on two
// cores: a load of 1 GB took 0.7 to 0.85 s, a save of 232 million readings 1.5 s), which show
// the busy cursor from their start: a Load data of a file of loadBytes or more, a Save data of
// saveReadings or more. Shorter ones show nothing, so that the cursor does not flicker. Tests
// set others; the previous ones are returned.
struct BusyThresholds {
    std::int64_t loadBytes = std::int64_t(256) << 20;
    std::size_t saveReadings = std::size_t(32) << 20;
};
BusyThresholds setBusyThresholds(BusyThresholds thresholds);

// Writes the readings to path as Save data does: each in decimal ("-" when negative, no
// leading zeros) ended by CR LF. An old file is replaced only once every reading has been
// written; a failure throws InOutError and leaves it as it was.
void writeReadings(const std::string& path, platform::IntValues readings, std::size_t n);

// Where readReadings() puts what it reads: buffer(most) gives space for up to most readings, in
// 16 or 32 bits, taken(readings, n) then says that the first n of them have arrived (n > 0).
// widen() comes at the first reading that a 16-bit buffer does not take: it gives the buffer last
// given in 32 bits, with the readings in it, and the buffers after it are 32-bit. stored(first,
// n), if given, hears of runs of readings that are in the buffer already (at buffer + first)
// before taken() comes, on the threads that stored them: several at once, in any order, some
// perhaps past the n that taken() then gets. Work on them done there finds them in the
// processor's cache. It must not throw.
struct ReadingsSink {
    std::function<platform::IntBuffer(std::size_t most)> buffer;
    std::function<platform::IntBuffer()> widen;
    std::function<void(platform::IntValues readings, std::size_t n)> taken;
    std::function<void(std::size_t first, std::size_t n)> stored;
};

// Reads the readings of path in file order, as Load data takes them: a line ends at LF (CR LF
// too), the last needs none, reading stops at a line that begins with 0x1A, and each line is a
// sample line. Throws InOutError when the file cannot be opened or read, and the conversion
// error of the first line that is not a sample line; the readings before a failure have been
// taken by then, as when the lines are taken one by one.
void readReadings(const std::string& path, const ReadingsSink& sink);

// start plus the readings, as the running sum takes them.
std::int64_t readingsSum(std::int64_t start, platform::IntValues readings, std::size_t n);

// The running sum over a sink's buffer: the runs that stored() reports are summed on their
// threads (64 bits cannot overflow here, so any grouping gives the same sum), and taken()
// then adds up those within the readings taken, summing only what they leave out.
class BufferSum {
public:
    void stored(platform::IntValues readings, std::size_t first, std::size_t n);
    // start plus readings[0, n), as readingsSum() gives it; forgets the runs.
    std::int64_t taken(std::int64_t start, platform::IntValues readings, std::size_t n);

private:
    platform::ReportedRuns<std::int64_t> runs_; // each run's sum
};

} // namespace lumetra::files
