// The INI service writing one key into a file of any bytes: the key reads back, and every
// other line of the old file is still there, byte for byte and in order.
//
// Input layout (so that seeds can be written by hand):
//   mode byte, then
//   mode bit 0 clear: section 0x1F key 0x1F value 0x1F file bytes (missing fields are empty)
//   mode bit 0 set:   value 0x1F file bytes, and the names are those of an entry of the file
//                     (bits 1-5 pick which, bit 6 adds blanks around them, bit 7 flips their
//                     letter case), so that existing keys are rewritten often
//   mode bit 1 with an empty file: there is no file at all before the write.

#include "fuzz/reference.h"

#include "platform/io/error.h"
#include "platform/io/ini_file.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lumetra::fuzz::fail;
using lumetra::fuzz::shown;
using lumetra::fuzz::SplitLine;
namespace platform = lumetra::platform;

constexpr char kSeparator = '\x1F';

struct Case {
    std::string section;
    std::string key;
    std::string value;
    std::string file;
    bool noFile = false;
};

// The next field up to a separator; the rest when there is none.
std::string_view takeField(std::string_view& rest) {
    const std::size_t end = rest.find(kSeparator);
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

Case decode(std::string_view input) {
    Case c;
    if (input.empty())
        return c;
    const unsigned mode = static_cast<unsigned char>(input.front());
    std::string_view rest = input.substr(1);
    if ((mode & 1) == 0) {
        c.section = takeField(rest);
        c.key = takeField(rest);
        c.value = takeField(rest);
        c.file = rest;
    } else {
        c.value = takeField(rest);
        c.file = rest;
        const lumetra::fuzz::IniModel model =
            lumetra::fuzz::referenceParseIni(lumetra::fuzz::referenceIniText(c.file));
        const std::size_t pick = (mode >> 1) & 0x1F;
        if (!model.entries.empty()) {
            const lumetra::fuzz::IniEntry& entry = model.entries[pick % model.entries.size()];
            c.section = entry.section;
            c.key = entry.key;
        } else {
            c.section = model.sections.empty() ? "s" : model.sections[pick % model.sections.size()];
            c.key = "k";
        }
        if (mode & 0x40) {
            c.section = " " + c.section + "\t";
            c.key = "\t" + c.key + " ";
        }
        if (mode & 0x80) {
            c.section = lumetra::fuzz::flipCase(c.section);
            c.key = lumetra::fuzz::flipCase(c.key);
        }
    }
    c.noFile = (mode & 2) != 0 && c.file.empty();
    return c;
}

// Names that no line of the format could hold: such a write is refused.
bool refused(std::string_view section, std::string_view key) {
    const std::string_view body = lumetra::fuzz::trimBlanks(key);
    return section.find_first_of("]\r\n") != std::string_view::npos || body.empty() ||
           body.front() == '[' || body.front() == ';' ||
           key.find_first_of("=\r\n") != std::string_view::npos;
}

std::string withoutBreaks(std::string_view value) {
    std::string clean;
    for (const char c : value)
        if (c != '\r' && c != '\n')
            clean += c;
    return clean;
}

std::string describe(const Case& c) {
    return "writing [" + shown(c.section) + "] " + shown(c.key) + " = " + shown(c.value) +
           " into " + (c.noFile ? std::string("no file") : shown(c.file));
}

// The key's old line: everything up to the blanks after its "=" stays, then the new value.
void checkRewritten(const Case& c, const std::vector<SplitLine>& before,
                    const std::vector<SplitLine>& after, std::size_t keyLine,
                    const std::string& clean, const std::string& result) {
    const std::string what = describe(c) + " gave " + shown(result);
    FUZZ_CHECK(after.size() == before.size(), what + ": the number of lines changed");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i == keyLine)
            continue;
        FUZZ_CHECK(after[i] == before[i], what + ": line " + std::to_string(i) + " changed");
    }
    const std::string& old = before[keyLine].content;
    std::size_t kept = old.find('=') + 1;
    while (kept < old.size() && lumetra::fuzz::isBlank(old[kept]))
        ++kept;
    FUZZ_CHECK(after[keyLine].content == old.substr(0, kept) + clean,
               what + ": the key's line is " + shown(after[keyLine].content));
    FUZZ_CHECK(after[keyLine].lineBreak == before[keyLine].lineBreak,
               what + ": the key's line break changed");
}

// The old lines, in order and unchanged, with the key's line (and perhaps its section header
// and a blank line before that) added; only a last line without a break may gain one.
void checkAdded(const Case& c, const std::vector<SplitLine>& before,
                const std::vector<SplitLine>& after, const std::string& clean,
                const std::string& result) {
    const std::string what = describe(c) + " gave " + shown(result);
    std::size_t matched = 0;
    std::size_t keyLines = 0;
    std::size_t headers = 0;
    std::size_t blanks = 0;
    for (const SplitLine& line : after) {
        if (matched < before.size()) {
            const SplitLine& old = before[matched];
            const bool lastWithoutBreak = matched + 1 == before.size() && old.lineBreak.empty();
            if (line.content == old.content &&
                (line.lineBreak == old.lineBreak || lastWithoutBreak)) {
                ++matched;
                continue;
            }
        }
        FUZZ_CHECK(!line.lineBreak.empty(), what + ": an added line has no line break");
        if (line.content == c.key + "=" + clean)
            ++keyLines;
        else if (line.content == "[" + c.section + "]")
            ++headers;
        else if (line.content.empty())
            ++blanks;
        else
            fail(what + ": an unexpected line " + shown(line.content));
    }
    FUZZ_CHECK(matched == before.size(),
               what + ": old line " + std::to_string(matched) + " is missing or changed");
    FUZZ_CHECK(keyLines == 1 && headers <= 1 && blanks <= 1 && (blanks == 0 || headers == 1),
               what + ": wrong lines added");
}

void run(const Case& c) {
    const lumetra::fuzz::ScratchFolder folder;
    const std::string path = folder.file("settings.ini");
    if (!c.noFile)
        lumetra::fuzz::writeBytes(path, c.file);
    platform::IniFile ini(QString::fromStdString(path));

    const platform::IniText old = platform::decodeIni(c.file);
    if (refused(c.section, c.key) || (!c.noFile && !old.writable)) {
        try {
            ini.writeString(c.section, c.key, c.value);
            fail(describe(c) + " was not refused");
        } catch (const platform::Exception& error) {
            FUZZ_CHECK(error.what() == "Unable to write to " + path,
                       describe(c) + " threw " + shown(error.what()));
        }
        if (c.noFile)
            FUZZ_CHECK(!std::filesystem::exists(path),
                       describe(c) + ": a refused write made a file");
        else
            FUZZ_CHECK(lumetra::fuzz::readBytes(path) == c.file,
                       describe(c) + ": a refused write changed the file");
        return;
    }

    try {
        ini.writeString(c.section, c.key, c.value);
    } catch (const platform::Exception& error) {
        fail(describe(c) + " threw " + shown(error.what()));
    }
    const std::string written = lumetra::fuzz::readBytes(path);
    // The rules hold for the file's text; its form stays.
    const platform::IniText now = platform::decodeIni(written);
    FUZZ_CHECK(c.noFile || now.form == old.form,
               describe(c) + " gave " + shown(written) + ", a file of another form");
    const bool wide = old.form != platform::IniForm::Bytes &&
                      old.form != platform::IniForm::Utf8Mark && !c.noFile;
    // Lines are compared as text, after the mark: a mark is no part of the first line.
    const bool marked = old.form != platform::IniForm::Bytes && !c.noFile;
    const std::string result = marked ? now.text : written;
    // In UTF-16, bytes that are no UTF-8 become the characters of their numbers: the lines
    // then hold those, and the names read back as those.
    const auto asText = [wide](const std::string& s) {
        if (!wide)
            return s;
        // Behind a character that no mark begins with, so that the text never starts one.
        return platform::decodeIni(platform::encodeIni(platform::IniForm::Utf16Le, "A" + s))
            .text.substr(1);
    };
    Case t = c;
    t.section = asText(c.section);
    t.key = asText(c.key);
    const std::string clean = asText(withoutBreaks(c.value));

    const std::string expected(lumetra::fuzz::trimBlanks(clean));
    const std::string readBack = ini.readString(t.section, t.key, "\x01missing");
    FUZZ_CHECK(readBack == expected, describe(c) + " gave " + shown(result) + ", which reads " +
                                         shown(readBack) + ", not " + shown(expected));

    const std::string oldText = marked ? old.text : c.file;
    const std::vector<SplitLine> before = lumetra::fuzz::referenceSplitLines(oldText);
    const std::vector<SplitLine> after = lumetra::fuzz::referenceSplitLines(result);
    if (oldText.empty() && !wide) {
        // A new (or empty) file: the section and the key, each ended by CR LF.
        FUZZ_CHECK(result == "[" + t.section + "]\r\n" + t.key + "=" + clean + "\r\n",
                   describe(c) + " gave " + shown(result));
        return;
    }
    const lumetra::fuzz::IniModel model =
        lumetra::fuzz::referenceParseIni(lumetra::fuzz::referenceIniText(c.file));
    if (const lumetra::fuzz::IniEntry* entry =
            lumetra::fuzz::referenceFind(model, c.section, c.key))
        checkRewritten(t, before, after, entry->line, clean, result);
    else
        checkAdded(t, before, after, clean, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(decode(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
