// The playback list's line splitting: LineList::setText against a byte-at-a-time splitter.

#include "fuzz/reference.h"

#include "platform/io/error.h"
#include "platform/io/line_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lumetra::fuzz::fail;
using lumetra::fuzz::shown;
namespace platform = lumetra::platform;

// Rebuilds the expected lines from the same text and compares count, whole text, each line and the
// out-of-range error. For "a\r\nb\n" that means two lines, "a" and "b", with no empty third.
void checkList(const platform::LineList& list, std::string_view text) {
    const std::vector<lumetra::fuzz::SplitLine> expected = lumetra::fuzz::referenceSplitLines(text);
    // Checked first because the loop and the out-of-range call below both take their indexes from
    // the expected size.
    FUZZ_CHECK(list.count() == expected.size(), "setText(" + shown(text) + ") gave " +
                                                    std::to_string(list.count()) + " lines, not " +
                                                    std::to_string(expected.size()));
    FUZZ_CHECK(list.text() == text, "text() is not the text given to setText");
    for (std::size_t i = 0; i < expected.size(); ++i)
        FUZZ_CHECK(list.line(i) == expected[i].content,
                   "line " + std::to_string(i) + " of " + shown(text) + " is " +
                       shown(list.line(i)) + ", not " + shown(expected[i].content));
    try {
        (void)list.line(expected.size());
        // fail() aborts rather than throws, so the handler below cannot swallow this failure.
        fail("line(count()) of " + shown(text) + " did not throw");
    } catch (const platform::Exception& error) {
        const std::string message =
            "List index out of bounds (" + std::to_string(expected.size()) + ")";
        FUZZ_CHECK(error.what() == message, "line(count()) threw " + shown(error.what()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::LineList list;
    list.setText(std::string(text));
    checkList(list, text);

    // Replacing the content leaves nothing of the old lines: a shorter tail, then empty.
    const std::string_view tail = text.substr(size / 2);
    // Reusing the same list lets leftovers of the first text show up. The cut may split a CR LF:
    // "a\r\nb" leaves "\nb", whose lines are "" and "b".
    list.setText(std::string(tail));
    checkList(list, tail);
    list.setText(std::string());
    // With no lines, even line(0) must throw, and its message must end in "(0)".
    checkList(list, {});
    return 0;
}
