#pragma once

// Slow, obviously-correct models of the platform's text rules, written from the syntax rather
// than from the fast code, plus the few helpers every target shares. The fuzz targets compare
// the real code against these models on every input.

#include "platform/io/ini_encoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace lumetra::fuzz {

// A failed property: print what differs and abort, which libFuzzer records as a crash with
// the input that caused it.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "PROPERTY FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace lumetra::fuzz

// Checks a property; the message is built only when it fails, so checks cost nothing on the
// fast path.
#define FUZZ_CHECK(condition, message)                                                             \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::lumetra::fuzz::fail(message);                                                        \
    } while (false)

namespace lumetra::fuzz {

// Bytes made printable for a failure report.
inline std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

inline std::string shown(std::optional<std::int32_t> value) {
    return value ? std::to_string(*value) : std::string("invalid");
}

// --- Integer text ---------------------------------------------------------------------------

inline bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline std::string_view withoutLeadingZeros(std::string_view digits) {
    while (!digits.empty() && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

// The value of a line by the sample line grammar:
//   line    = " "* (decimal | hex)
//   decimal = ["+" | "-"] digit+                 value in [-2^31, 2^31 - 1]
//   hex     = ("$" | "x" | "X" | "0x" | "0X") hexdigit+   at most 32 significant bits,
//                                                          read as two's complement
// Each alternative is matched on its own; at most one of them can match a given text.
inline std::optional<std::int32_t> referenceStrToInt(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    const std::string_view rest = line.substr(i);

    // Decimal alternative.
    {
        std::string_view digits = rest;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        bool allDigits = !digits.empty();
        for (const char c : digits)
            allDigits = allDigits && isDecimalDigit(c);
        if (allDigits) {
            const std::string_view significant = withoutLeadingZeros(digits);
            if (significant.size() > 10) // beyond 9,999,999,999: out of range whatever it is
                return std::nullopt;
            std::int64_t magnitude = 0;
            for (const char c : significant)
                magnitude = magnitude * 10 + (c - '0');
            const std::int64_t value = negative ? -magnitude : magnitude;
            if (value < INT32_MIN || value > INT32_MAX)
                return std::nullopt;
            return static_cast<std::int32_t>(value);
        }
    }

    // Hexadecimal alternative, one prefix at a time.
    for (const std::string_view prefix : {"$", "x", "X", "0x", "0X"}) {
        if (rest.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view digits = rest.substr(prefix.size());
        bool allHex = !digits.empty();
        for (const char c : digits)
            allHex = allHex && hexDigitValue(c) >= 0;
        if (!allHex)
            continue;
        const std::string_view significant = withoutLeadingZeros(digits);
        if (significant.size() > 8) // more than 32 significant bits
            return std::nullopt;
        std::int64_t pattern = 0;
        for (const char c : significant)
            pattern = pattern * 16 + hexDigitValue(c);
        return static_cast<std::int32_t>(
            pattern >= (std::int64_t{1} << 31) ? pattern - (std::int64_t{1} << 32) : pattern);
    }
    return std::nullopt;
}

inline std::string invalidIntegerMessage(std::string_view line) {
    return "'" + std::string(line) + "' is not a valid integer value";
}

// What an exception's what() can carry of a message: the bytes before the first NUL.
inline std::string_view uptoNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// --- Line splitting -------------------------------------------------------------------------

// One line of a text: its content and the break that ended it ("" for a last line without).
struct SplitLine {
    std::string content;
    std::string lineBreak;
    bool operator==(const SplitLine&) const = default;
};

// CR LF, a lone CR and a lone LF each end a line; nothing after the last break is no line.
inline std::vector<SplitLine> referenceSplitLines(std::string_view text) {
    std::vector<SplitLine> lines;
    SplitLine current;
    bool open = false; // bytes seen since the last break
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            current.lineBreak = "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            current.lineBreak = std::string(1, c);
        } else {
            current.content += c;
            open = true;
            continue;
        }
        lines.push_back(std::move(current));
        current = SplitLine{};
        open = false;
    }
    if (open)
        lines.push_back(std::move(current));
    return lines;
}

// --- INI format -----------------------------------------------------------------------------

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Flips the letter case of every ASCII letter: a name that must still be found.
inline std::string flipCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

struct IniEntry {
    std::size_t line;    // index among referenceSplitLines()
    std::string section; // as written, blanks removed
    std::string key;     // as written, blanks removed
    std::string value;   // blanks removed
};

struct IniModel {
    std::vector<std::string> sections; // every section header, in file order
    std::vector<IniEntry> entries;     // every key line inside a section, in file order
};

// The file as the INI rules read it, after a UTF-8 byte-order mark at its start: "[" as first
// non-blank opens a section named up to "]",
// ";" as first non-blank is a comment, any other line with "=" inside a section is a key.
inline IniModel referenceParseIni(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3); // the same lines, the first without the mark
    IniModel model;
    const std::vector<SplitLine> lines = referenceSplitLines(text);
    std::optional<std::string> section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = lines[i].content;
        const std::string_view body = trimBlanks(content);
        if (body.empty() || body.front() == ';')
            continue;
        if (body.front() == '[') {
            std::string_view name = body.substr(1);
            if (const auto close = name.find(']'); close != std::string_view::npos)
                name = name.substr(0, close);
            section = std::string(trimBlanks(name));
            model.sections.push_back(*section);
            continue;
        }
        const auto equals = content.find('=');
        if (equals == std::string_view::npos || !section)
            continue;
        model.entries.push_back({i, *section, std::string(trimBlanks(content.substr(0, equals))),
                                 std::string(trimBlanks(content.substr(equals + 1)))});
    }
    return model;
}

// The text of a file as the INI rules read it: 8-bit bytes as they are, UTF-16 as the UTF-8
// that the service's decoder gives (behind a UTF-8 mark, which the model skips, so that a
// mark inside the text stays text).
inline std::string referenceIniText(std::string_view bytes) {
    const lumetra::platform::IniText decoded = lumetra::platform::decodeIni(bytes);
    if (decoded.form == lumetra::platform::IniForm::Bytes ||
        decoded.form == lumetra::platform::IniForm::Utf8Mark)
        return std::string(bytes);
    return "\xEF\xBB\xBF" + decoded.text;
}

// The first key line, in file order, whose section and key match regardless of ASCII case.
inline const IniEntry* referenceFind(const IniModel& model, std::string_view section,
                                     std::string_view key) {
    const std::string wantedSection = asciiLower(trimBlanks(section));
    const std::string wantedKey = asciiLower(trimBlanks(key));
    for (const IniEntry& entry : model.entries)
        if (asciiLower(entry.section) == wantedSection && asciiLower(entry.key) == wantedKey)
            return &entry;
    return nullptr;
}

// --- Files ----------------------------------------------------------------------------------

// A private folder for one input's files, removed with everything in it when the input is
// done: libFuzzer may end the process without running exit handlers, so nothing is left to
// them. TMPDIR decides where it goes; a RAM disk keeps the file traffic fast.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "lumetra-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("cannot create a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot create " + path.string());
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    FUZZ_CHECK(std::fclose(file) == 0 && ok, "cannot write " + path.string());
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(file != nullptr, "cannot open " + path.string());
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

} // namespace lumetra::fuzz
