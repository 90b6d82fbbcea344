#pragma once

// The readings every benchmark plots: a slow wave with noise and rare spikes, all from 0 to
// about 400, as a sensor logging for days gives them. The same seed gives the same readings
// in every program, so that the data file, the charts and the pictures agree.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <unistd.h>

namespace lumetra::bench {

inline constexpr std::size_t kManyReadings = 10'000'000;
inline constexpr std::size_t kNewestWindow = 601;

// The readings one after another, for a series too long to hold twice.
class ReadingMaker {
public:
    std::int32_t next() {
        const int wave = int(150 + 100 * std::sin(double(i_) * kW));
        const std::int32_t r = wave + noise_(rng_) + (i_ % 100'000 == 0 ? 120 : 0);
        ++i_;
        return r;
    }

private:
    static constexpr double kPeriod = 2'000'000;
    static constexpr double kW = 2 * 3.14159265358979 / kPeriod;
    std::mt19937 rng_{1};
    std::uniform_int_distribution<int> noise_{0, 30};
    std::size_t i_ = 0;
};

inline std::vector<std::int32_t> makeReadings(std::size_t n) {
    ReadingMaker maker;
    std::vector<std::int32_t> readings(n);
    for (std::int32_t& r : readings)
        r = maker.next();
    return readings;
}

// The process's resident memory in bytes (0 when it cannot be read), for the figures per reading.
inline long residentBytes() {
    long size = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace lumetra::bench
