// Load data's reader on any bytes: IntLineReader against the line rules of the data file, at
// buffer sizes small enough that lines straddle refills and make the buffer grow; every line
// through the integer conversion; the batch reader of whole files of integers against the
// same lines converted one by one; and Save data's writer, whose file must read back.

#include "fuzz/reference.h"

#include "platform/io/error.h"
#include "platform/io/int_conv.h"
#include "platform/io/int_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using lumetra::fuzz::shown;
namespace platform = lumetra::platform;

// A line ends at LF; every CR is left out of the text (the one before the LF and any lone
// one); the last line needs no LF; reading stops at a line whose first byte is 0x1A.
std::vector<std::string> referenceDataLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != '\x1A') {
        const std::size_t lf = bytes.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string line;
        for (std::size_t i = at; i < end; ++i)
            if (bytes[i] != '\r')
                line += bytes[i];
        lines.push_back(std::move(line));
        at = end == bytes.size() ? end : end + 1;
    }
    return lines;
}

void checkReader(const std::string& path, std::size_t bufferSize,
                 const std::vector<std::string>& expected) {
    platform::IntLineReader reader(path, bufferSize);
    const std::string where = " (buffer " + std::to_string(bufferSize) + ")";
    std::string_view line;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(reader.nextLine(line), "reading ended after " + std::to_string(i) + " of " +
                                              std::to_string(expected.size()) + " lines" + where);
        FUZZ_CHECK(line == expected[i], "line " + std::to_string(i) + " is " + shown(line) +
                                            ", not " + shown(expected[i]) + where);
    }
    FUZZ_CHECK(!reader.nextLine(line), "a line after the last one: " + shown(line) + where);
    FUZZ_CHECK(!reader.nextLine(line), "reading went on after it had ended" + where);
    reader.close();
    FUZZ_CHECK(!reader.isOpen(), "close() left the file open" + where);
}

void checkConversion(std::string_view line) {
    const std::optional<std::int32_t> expected = lumetra::fuzz::referenceStrToInt(line);
    FUZZ_CHECK(platform::tryStrToInt(line) == expected,
               "tryStrToInt(" + shown(line) + ") disagrees with the grammar");
    if (expected)
        return;
    try {
        (void)platform::strToInt(line);
        lumetra::fuzz::fail("strToInt(" + shown(line) + ") did not throw");
    } catch (const platform::Exception& error) {
        FUZZ_CHECK(std::string_view(error.what()) ==
                       lumetra::fuzz::uptoNul(lumetra::fuzz::invalidIntegerMessage(line)),
                   "strToInt(" + shown(line) + ") threw " + shown(error.what()));
    }
}

// What Load data reads from the lines: their values up to the first line that does not
// convert, and that line's message.
struct Loaded {
    std::vector<std::int32_t> values;
    std::optional<std::string> error;
};

Loaded referenceLoad(const std::vector<std::string>& lines) {
    Loaded loaded;
    for (const std::string& line : lines) {
        const std::optional<std::int32_t> value = lumetra::fuzz::referenceStrToInt(line);
        if (!value) {
            loaded.error = lumetra::fuzz::invalidIntegerMessage(line);
            break;
        }
        loaded.values.push_back(*value);
    }
    return loaded;
}

// readIntLines in batches of at most max values, as Load data calls it: the values of the
// lines before a bad one, then that line's conversion error; a short batch only just before
// the end or the error.
void checkIntReader(const std::string& path, std::size_t bufferSize, std::size_t max,
                    const Loaded& expected) {
    const auto where = [&] {
        return " (buffer " + std::to_string(bufferSize) + ", batch " + std::to_string(max) + ")";
    };
    platform::IntLineReader reader(path, bufferSize);
    std::vector<std::int32_t> values;
    std::vector<std::int32_t> batch(max); // exactly max, so a write past it is caught
    bool shortBatch = false;
    for (;;) {
        std::size_t n = 0;
        try {
            n = reader.readIntLines(batch.data(), max);
        } catch (const platform::Exception& error) {
            FUZZ_CHECK(expected.error && values.size() == expected.values.size(),
                       "readIntLines threw " + shown(error.what()) + " after " +
                           std::to_string(values.size()) + " values" + where());
            FUZZ_CHECK(std::string_view(error.what()) == lumetra::fuzz::uptoNul(*expected.error),
                       "readIntLines threw " + shown(error.what()) + ", not " +
                           shown(*expected.error) + where());
            return;
        }
        FUZZ_CHECK(n <= max, "readIntLines stored " + std::to_string(n) + where());
        FUZZ_CHECK(!shortBatch || n == 0,
                   "a batch of " + std::to_string(n) + " after a short one" + where());
        if (n == 0)
            break;
        shortBatch = n < max;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = values.size();
            FUZZ_CHECK(at < expected.values.size() && batch[i] == expected.values[at],
                       "value " + std::to_string(at) + " is " + std::to_string(batch[i]) + where());
            values.push_back(batch[i]);
        }
    }
    FUZZ_CHECK(!expected.error, "readIntLines ended without the error " +
                                    shown(expected.error.value_or("")) + where());
    FUZZ_CHECK(values.size() == expected.values.size(),
               "readIntLines gave " + std::to_string(values.size()) + " values, not " +
                   std::to_string(expected.values.size()) + where());
    FUZZ_CHECK(reader.readIntLines(batch.data(), max) == 0,
               "readIntLines went on after it had ended" + where());
}

// The same into a 16-bit buffer, as Load data reads while the readings fit: a batch stops before
// a value outside 0..65535, which the reads into a 32-bit buffer then go on from.
void checkNarrowIntReader(const std::string& path, std::size_t bufferSize, std::size_t max,
                          const Loaded& expected) {
    const auto where = [&] {
        return " (16 bits, buffer " + std::to_string(bufferSize) + ", batch " +
               std::to_string(max) + ")";
    };
    platform::IntLineReader reader(path, bufferSize);
    std::vector<std::uint16_t> narrow(max);
    std::vector<std::int32_t> wide(max);
    std::vector<std::int32_t> values;
    bool widened = false;
    for (;;) {
        std::size_t n = 0;
        try {
            n = widened ? reader.readIntLines(wide.data(), max)
                        : reader.readIntLines(narrow.data(), max);
        } catch (const platform::Exception& error) {
            FUZZ_CHECK(expected.error && values.size() == expected.values.size(),
                       "readIntLines threw " + shown(error.what()) + " after " +
                           std::to_string(values.size()) + " values" + where());
            return;
        }
        FUZZ_CHECK(n <= max, "readIntLines stored " + std::to_string(n) + where());
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = values.size();
            const std::int32_t value = widened ? wide[i] : narrow[i];
            FUZZ_CHECK(at < expected.values.size() && value == expected.values[at],
                       "value " + std::to_string(at) + " is " + std::to_string(value) + where());
            values.push_back(value);
        }
        if (!widened && reader.wideValueNext()) {
            FUZZ_CHECK(values.size() < expected.values.size() &&
                           !platform::fitsNarrow(expected.values[values.size()]),
                       "16-bit reading stopped before value " + std::to_string(values.size()) +
                           where());
            widened = true;
            continue;
        }
        if (n == 0)
            break;
    }
    FUZZ_CHECK(!expected.error, "readIntLines ended without the error " +
                                    shown(expected.error.value_or("")) + where());
    FUZZ_CHECK(values.size() == expected.values.size(),
               "readIntLines gave " + std::to_string(values.size()) + " values, not " +
                   std::to_string(expected.values.size()) + where());
}

// Readings from the input, four bytes each: about half of them from 0 to 9999, as readings
// mostly are (an even first byte), the others any 32-bit value.
std::vector<std::int32_t> readingsOf(std::string_view bytes) {
    std::vector<std::int32_t> values;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        values.push_back((word & 1) == 0 ? static_cast<std::int32_t>((word >> 8) % 10000)
                                         : static_cast<std::int32_t>(word));
    }
    return values;
}

// Save data: each value in decimal with CR LF, in two calls split at `split`; the file then
// loads as the same values (a big file is only compared byte for byte: its reading takes the
// paths a small one does).
void checkSaveRoundTrip(const std::string& path, const std::vector<std::int32_t>& values,
                        std::size_t split) {
    std::string expected;
    for (const std::int32_t value : values)
        expected += std::to_string(value) + "\r\n";

    platform::ReplacingFileWriter writer(path);
    platform::writeIntLines(writer, values.data(), split);
    platform::writeIntLines(writer, values.data() + split, values.size() - split);
    writer.close();

    const std::string written = lumetra::fuzz::readBytes(path);
    if (written != expected) {
        std::size_t at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at])
            ++at;
        lumetra::fuzz::fail("writeIntLines of " + std::to_string(values.size()) +
                            " values (split at " + std::to_string(split) + ") differs at byte " +
                            std::to_string(at) + ": " + shown(written.substr(at, 24)) + ", not " +
                            shown(expected.substr(at, 24)));
    }
    if (expected.size() <= 65536) {
        const Loaded loaded{values, std::nullopt};
        checkIntReader(path, 4096, 16384, loaded);
        checkIntReader(path, 5, 320, loaded);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lumetra::fuzz::ScratchFolder folder;
    const std::string path = folder.file("data.csv");
    lumetra::fuzz::writeBytes(path, bytes);

    const std::vector<std::string> expected = referenceDataLines(bytes);
    // 1 and 2 grow the buffer on almost every line and split CR LF pairs across refills.
    for (const std::size_t bufferSize : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                         std::size_t{7}, std::size_t{64}, std::size_t{4096}})
        checkReader(path, bufferSize, expected);

    for (const std::string& line : expected)
        checkConversion(line);

    // Small buffers and batches take the line-at-a-time paths and split lines across refills;
    // a batch of 320 or more over a buffer of 68 bytes or more takes the four-lines-at-once
    // path. The last pair is Load data's batch; its 1 MiB buffer reads an input of up to
    // 4 KiB as the 4 KiB one does, at a fraction of the cost.
    const Loaded loaded = referenceLoad(expected);
    constexpr std::pair<std::size_t, std::size_t> kShapes[] = {
        {1, 1}, {2, 3}, {7, 5}, {64, 400}, {100, 320}, {4096, 16384}};
    for (const auto& [bufferSize, max] : kShapes)
        checkIntReader(path, bufferSize, max, loaded);
    checkNarrowIntReader(path, 7, 5, loaded);
    checkNarrowIntReader(path, 4096, 16384, loaded);

    const std::vector<std::int32_t> readings = readingsOf(bytes);
    checkSaveRoundTrip(folder.file("saved.csv"), readings,
                       static_cast<unsigned char>(bytes.empty() ? 0 : bytes.back()) *
                           readings.size() / 255);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Files past the writer's 1 MiB buffer, whose flushes then fall inside lines: too slow
    // for every input, so once, with short readings (the vector path), the longest lines and
    // a mix, and the split of the two calls close to the buffer's end.
    const lumetra::fuzz::ScratchFolder folder;
    const std::vector<std::vector<std::int32_t>> patterns = {
        {7, 42, 9999, 0, 123, 5, 1000, 77},
        {INT32_MIN, -2147483647, -1000000000},
        {1, -22, 333, 4444, 55555, -666666, 7777777, 88888888, 999999999, 0}};
    for (const std::vector<std::int32_t>& pattern : patterns) {
        std::vector<std::int32_t> values;
        std::size_t bytes = 0;
        while (bytes <= platform::ReplacingFileWriter::kBufferSize + 4096) {
            for (const std::int32_t value : pattern)
                bytes += std::to_string(value).size() + 2;
            values.insert(values.end(), pattern.begin(), pattern.end());
        }
        checkSaveRoundTrip(folder.file("saved.csv"), values, values.size() - 1000);
    }
    return 0;
}
