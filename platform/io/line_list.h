#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform {

// The lines of a text held compactly: one byte buffer and the start offset of each line.
// Used as the memo's content, which may run to millions of lines.
//
// Each line costs 4 bytes besides its text: a 32-bit start offset. A line's end is found by
// stepping back from the next line's start over the line break, which works because no line
// holds a CR or LF. Texts of 4 GiB or more are refused (setText throws Exception and leaves
// the content as it was).
class LineList {
public:
    LineList() = default;

    // Replaces the content with the lines of a text: CR LF, a lone CR and a lone LF each end a
    // line; a line break at the very end (or an empty text) adds no empty last line.
    void setText(std::string text);
    // Replaces the content with the given lines. A CR or LF inside a given line splits it as
    // setText would.
    void setLines(std::initializer_list<std::string_view> lines);

    std::size_t count() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    // Throws Exception("List index out of bounds (<index>)") when index >= count().
    std::string_view line(std::size_t index) const;

    // The text as given to setText (or built by setLines), line breaks included.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    // Start offset of each line, then one more entry: text_.size(). Empty when there are no
    // lines.
    std::vector<std::uint32_t> starts_;
};

} // namespace lumetra::platform
