// The lines of an INI file: the line parser, the key locator and the writer of the text with
// new values.
#include "platform/io/ini_lines.h"

#include "platform/io/replacing_file_writer.h"

#include <algorithm>

namespace lumetra::platform::ini {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One line of the file: its content [begin, end) and its break [end, next).
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

// The line that starts at begin (< text.size()).
Line lineAt(std::string_view text, std::size_t begin) {
    std::size_t end = begin;
    while (end < text.size() && !isBreak(text[end]))
        ++end;
    std::size_t next = end;
    if (next < text.size())
        next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    return {begin, end, next};
}

enum class Kind { Other, Section, Key };

struct ParsedLine {
    Kind kind = Kind::Other;
    std::string_view name;       // section or key name, blanks removed
    std::string_view value;      // key lines: the value, blanks removed
    std::size_t valueOffset = 0; // key lines: where the value's text starts (after "=" and blanks)
};

ParsedLine parseLine(std::string_view content) {
    ParsedLine parsed;
    const std::string_view body = trim(content);
    if (body.empty() || body.front() == ';')
        return parsed;
    if (body.front() == '[') {
        const std::string_view inner = body.substr(1);
        parsed.kind = Kind::Section;
        parsed.name = trim(inner.substr(0, inner.find(']')));
        return parsed;
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos)
        return parsed;
    parsed.kind = Kind::Key;
    parsed.name = trim(content.substr(0, equals));
    std::size_t valueOffset = equals + 1;
    while (valueOffset < content.size() && isBlank(content[valueOffset]))
        ++valueOffset;
    parsed.valueOffset = valueOffset;
    parsed.value = trim(content.substr(valueOffset));
    return parsed;
}

bool isBlankLine(std::string_view content) {
    return trim(content).empty();
}

// New lines follow the file's own style: the break of its first line, CR LF when it has none.
std::string_view lineBreakOf(std::string_view text) {
    if (text.empty())
        return "\r\n";
    const Line first = lineAt(text, 0);
    if (first.next > first.end)
        return text.substr(first.end, first.next - first.end);
    return "\r\n";
}

// Bytes on their way to the file, and the last of them, on which the next break depends.
// Text in the file's form: its mark first, then each piece as it comes. The pieces are cut at
// line breaks, "=" and whole values, never inside a character, so they encode one by one.
class Output {
public:
    Output(ReplacingFileWriter& file, IniForm form, std::string_view lineBreak)
        : file_(file), form_(form), lineBreak_(lineBreak) {
        file_.write(iniMark(form_));
    }

    void put(std::string_view bytes) {
        if (bytes.empty())
            return;
        if (form_ == IniForm::Utf16Le || form_ == IniForm::Utf16Be)
            file_.write(encodeIniText(form_, bytes));
        else
            file_.write(bytes);
        last_ = bytes.back();
        any_ = true;
    }
    // A break that ends exactly one line: an LF right after a lone CR, or a lone CR right
    // before an LF, would pair up with it and swallow a line, so CR LF goes there.
    void putBreak(char next) {
        const bool joinsBefore = last_ == '\r' && lineBreak_.front() == '\n';
        const bool joinsAfter = lineBreak_.back() == '\r' && next == '\n';
        put(joinsBefore || joinsAfter ? std::string_view("\r\n") : lineBreak_);
    }
    // Ends the line written last unless it has ended.
    void endLine() {
        if (any_ && !isBreak(last_))
            putBreak('\0');
    }

private:
    ReplacingFileWriter& file_;
    IniForm form_;
    std::string_view lineBreak_;
    char last_ = '\0'; // a NUL of the file's own too: any_ says whether there was a byte
    bool any_ = false;
};

} // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// One pass over the text. A key is found in any occurrence of its section, the first in file
// order winning; a missing key would go after the first occurrence's last non-blank line.
Places locate(std::string_view text, const KeySet& wanted) {
    Places places;
    places.keys.resize(wanted.keys().size());
    places.sections.resize(wanted.sections().size());
    constexpr std::size_t kNone = std::size_t(-1);
    std::size_t current = kNone; // the wanted section the line is in
    bool inFirstOccurrence = false;
    for (std::size_t begin = 0; begin < text.size();) {
        const Line line = lineAt(text, begin);
        begin = line.next;
        const std::string_view content = text.substr(line.begin, line.end - line.begin);
        const ParsedLine parsed = parseLine(content);
        if (parsed.kind == Kind::Section) {
            current = kNone;
            for (std::size_t s = 0; s < wanted.sections().size() && current == kNone; ++s)
                if (equalsIgnoringCase(parsed.name, wanted.sections()[s]))
                    current = s;
            inFirstOccurrence = current != kNone && !places.sections[current].found;
            if (inFirstOccurrence)
                places.sections[current] = {true, line.next};
            continue;
        }
        if (current == kNone)
            continue;
        if (inFirstOccurrence && !isBlankLine(content))
            places.sections[current].insertAt = line.next;
        if (parsed.kind != Kind::Key)
            continue;
        for (std::size_t k = 0; k < wanted.keys().size(); ++k) {
            Places::Key& place = places.keys[k];
            if (!place.found && wanted.keys()[k].section == current &&
                equalsIgnoringCase(parsed.name, wanted.keys()[k].name))
                place = {true, line.begin + parsed.valueOffset, line.end, parsed.value};
        }
    }
    return places;
}

bool validSectionName(std::string_view name) {
    return name.find_first_of("]\r\n") == std::string_view::npos;
}

bool validKeyName(std::string_view name) {
    const std::string_view body = trim(name);
    return !body.empty() && body.front() != '[' && body.front() != ';' &&
           name.find_first_of("=\r\n") == std::string_view::npos;
}

std::string withoutBreaks(std::string_view value) {
    std::string clean;
    clean.reserve(value.size());
    for (const char c : value)
        if (!isBreak(c))
            clean += c;
    return clean;
}

// text with the pending writes, as a series of IniFile::writeString() calls makes it, into
// file: each key's line gets its value; the missing keys of a section that exists go after
// the last non-blank line of its first occurrence, in the order they were written; the missing
// sections follow at the end, each after a blank line, in the order of their first write.
void writeWith(std::string_view text, const PendingWrites& pending, IniForm form,
               ReplacingFileWriter& file) {
    const Places places = locate(text, pending.keys);
    Output out(file, form, lineBreakOf(text));
    // The places in the text where something changes, in file order: a value to replace
    // (a key's index) or the missing keys of a section to insert (a section's index).
    struct Change {
        std::size_t at;
        bool insert;
        std::size_t index;
    };
    std::vector<Change> changes;
    const auto& keys = pending.keys.keys();
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (places.keys[k].found)
            changes.push_back({places.keys[k].valueStart, false, k});
    for (std::size_t s = 0; s < places.sections.size(); ++s)
        if (places.sections[s].found)
            changes.push_back({places.sections[s].insertAt, true, s});
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        return a.at != b.at ? a.at < b.at : a.insert > b.insert;
    });
    const auto missingOf = [&](std::size_t section, auto&& each) {
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k].section == section && !places.keys[k].found)
                each(pending.writes[k]);
    };
    std::size_t done = 0; // text before this is out
    for (const Change& change : changes) {
        out.put(text.substr(done, change.at - done));
        done = change.at;
        if (!change.insert) {
            out.put(pending.writes[change.index].value);
            done = places.keys[change.index].lineEnd;
            continue;
        }
        const char next = change.at < text.size() ? text[change.at] : '\0';
        missingOf(change.index, [&](const auto& write) {
            out.endLine(); // the section's last line was the file's last
            out.put(write.key);
            out.put("=");
            out.put(write.value);
            out.putBreak(next);
        });
    }
    out.put(text.substr(done));
    // The sections that are missing, in the order of their first write.
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t s = keys[k].section;
        if (!places.sections[s].found && std::find(order.begin(), order.end(), s) == order.end())
            order.push_back(s);
    }
    bool lastLineBlank = true; // what the file's last line is, from the text at first
    if (!text.empty()) {
        std::size_t begin = text.size();
        while (begin > 0 && !isBreak(text[begin - 1]))
            --begin;
        if (begin == text.size() && begin > 0) {
            // The text ends with a break: its last line is the one that break ends.
            std::size_t end = begin - 1;
            if (end > 0 && text[end] == '\n' && text[end - 1] == '\r')
                --end;
            std::size_t start = end;
            while (start > 0 && !isBreak(text[start - 1]))
                --start;
            lastLineBlank = isBlankLine(text.substr(start, end - start));
        } else {
            lastLineBlank = isBlankLine(text.substr(begin));
        }
    }
    for (const std::size_t s : order) {
        out.endLine();
        if (!lastLineBlank)
            out.putBreak('\0');
        bool first = true;
        missingOf(s, [&](const auto& write) {
            if (first) {
                out.put("[");
                out.put(write.section);
                out.put("]");
                out.putBreak('\0');
                first = false;
            }
            out.put(write.key);
            out.put("=");
            out.put(write.value);
            out.putBreak('\0');
        });
        lastLineBlank = false;
    }
}

} // namespace lumetra::platform::ini
