// Integer conversion of a sample line: the fast parser against the grammar, on any bytes.

#include "fuzz/reference.h"

#include "platform/io/error.h"
#include "platform/io/int_conv.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using lumetra::fuzz::shown;
namespace platform = lumetra::platform;

void checkConversion(std::string_view line) {
    const std::optional<std::int32_t> expected = lumetra::fuzz::referenceStrToInt(line);
    const std::optional<std::int32_t> actual = platform::tryStrToInt(line);
    FUZZ_CHECK(actual == expected, "tryStrToInt(" + shown(line) + ") gave " + shown(actual) +
                                       ", the grammar says " + shown(expected));

    try {
        const std::int32_t value = platform::strToInt(line);
        FUZZ_CHECK(expected && value == *expected,
                   "strToInt(" + shown(line) + ") returned " + std::to_string(value));
    } catch (const platform::Exception& error) {
        FUZZ_CHECK(!expected, "strToInt(" + shown(line) + ") threw for a valid line");
        // what() ends at the first NUL; every byte before it must be the message's.
        const std::string message = lumetra::fuzz::invalidIntegerMessage(line);
        FUZZ_CHECK(std::string_view(error.what()) == lumetra::fuzz::uptoNul(message),
                   "strToInt(" + shown(line) + ") threw " + shown(error.what()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    checkConversion(line);

    // Leading spaces are skipped, so one more changes nothing; anything after the number,
    // a space included, makes any line invalid.
    const std::string spaced = " " + std::string(line);
    FUZZ_CHECK(platform::tryStrToInt(spaced) == platform::tryStrToInt(line),
               "a leading space changed the value of " + shown(line));
    const std::string trailed = std::string(line) + " ";
    FUZZ_CHECK(!platform::tryStrToInt(trailed), shown(trailed) + " was accepted");

    // The decimal form that Save data writes always converts back to the same value.
    if (const auto value = platform::tryStrToInt(line)) {
        const std::string written = std::to_string(*value);
        FUZZ_CHECK(platform::tryStrToInt(written) == value,
                   shown(written) + " did not read back as " + std::to_string(*value));
    }
    return 0;
}
