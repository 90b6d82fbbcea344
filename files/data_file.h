#pragma once

// The sample data file: one reading per line, written by Save data and read back by Load data,
// with no window involved.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumetra::files {

// The data file's name, relative: it lies in the working directory.
inline const std::string DataFileName = "data.csv";

// Writes the readings to path as Save data does: each in decimal ("-" when negative, no
// leading zeros) ended by CR LF. An old file is replaced only once every reading has been
// written; a failure throws InOutError and leaves it as it was.
void writeReadings(const std::string& path, const std::int32_t* readings, std::size_t n);

// Where readReadings() puts what it reads: room(most) gives space for up to most readings,
// taken(readings, n) then says that the first n of them have arrived (n > 0).
struct ReadingsSink {
    std::function<std::int32_t*(std::size_t most)> room;
    std::function<void(const std::int32_t* readings, std::size_t n)> taken;
};

// Reads the readings of path in file order, as Load data takes them: a line ends at LF (CR LF
// too), the last needs none, reading stops at a line that begins with 0x1A, and each line is a
// sample line. Throws InOutError when the file cannot be opened or read, and the conversion
// error of the first line that is not a sample line; the readings before a failure have been
// taken by then, as when the lines are taken one by one.
void readReadings(const std::string& path, const ReadingsSink& sink);

// start plus the readings, with 32-bit wrap-around, as the running sum takes them.
std::int32_t wrappingSum(std::int32_t start, const std::int32_t* readings, std::size_t n);

} // namespace lumetra::files
