// The INI service reading a file of any bytes: every lookup of a name taken from the file
// (and of variants that must find the same key or none) agrees with a line-by-line model of
// the format, and readInteger is the conversion of what readString gives.

#include "fuzz/reference.h"

#include "platform/io/ini_file.h"
#include "platform/io/int_conv.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lumetra::fuzz::shown;
namespace platform = lumetra::platform;

constexpr std::size_t kMaxIntegerChars = 2047; // an integer key's text is cut there
constexpr std::size_t kMaxEntries = 8;         // key lines looked up per input
constexpr std::size_t kMaxCross = 4;           // sections and keys paired with each other
constexpr std::string_view kMissing = "\x01missing";
constexpr std::int32_t kDefault = -123456789;

void checkLookup(const platform::IniFile& ini, const lumetra::fuzz::IniModel& model,
                 const std::string& section, const std::string& key) {
    const auto where = [&] { return "[" + shown(section) + "] " + shown(key); };
    const lumetra::fuzz::IniEntry* entry = lumetra::fuzz::referenceFind(model, section, key);
    const std::string expected(entry ? std::string_view(entry->value) : kMissing);

    const std::string value = ini.readString(section, key, kMissing);
    FUZZ_CHECK(value == expected,
               where() + ": read " + shown(value) + ", the format says " + shown(expected));

    // What readString gives with an empty default.
    std::string text = entry ? value.substr(0, kMaxIntegerChars) : std::string();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    const std::int32_t integer = ini.readInteger(section, key, kDefault);
    const std::int32_t expectedInteger = platform::tryStrToInt(text).value_or(kDefault);
    FUZZ_CHECK(integer == expectedInteger,
               where() + ": readInteger gave " + std::to_string(integer) + ", the text " +
                   shown(text) + " says " + std::to_string(expectedInteger));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lumetra::fuzz::ScratchFolder folder;
    const std::string path = folder.file("settings.ini");
    lumetra::fuzz::writeBytes(path, bytes);
    const platform::IniFile ini(QString::fromStdString(path));

    const lumetra::fuzz::IniModel model =
        lumetra::fuzz::referenceParseIni(lumetra::fuzz::referenceIniText(bytes));
    // A file that may be written gets back its own bytes from its text (UTF-16 found without
    // its mark with the mark).
    const platform::IniText decoded = platform::decodeIni(bytes);
    const std::string again = platform::encodeIni(decoded.form, decoded.text);
    FUZZ_CHECK(!decoded.writable || again == bytes ||
                   (decoded.form == platform::IniForm::Utf16Le && again.substr(2) == bytes) ||
                   (decoded.form == platform::IniForm::Utf16Be && again.substr(2) == bytes),
               "the text of " + shown(std::string(bytes)) + " does not encode to its bytes");
    // Each key line by its names as written, with letter case flipped and with blanks around
    // (all must find it, or an earlier line of the same names).
    for (std::size_t i = 0; i < model.entries.size() && i < kMaxEntries; ++i) {
        const lumetra::fuzz::IniEntry& entry = model.entries[i];
        checkLookup(ini, model, entry.section, entry.key);
        checkLookup(ini, model, lumetra::fuzz::flipCase(entry.section),
                    lumetra::fuzz::flipCase(entry.key));
        checkLookup(ini, model, " \t" + entry.section + " ", "\t" + entry.key + "  ");
    }
    // Sections against keys of other sections, and names in no file.
    std::vector<std::string> sections(
        model.sections.begin(), model.sections.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                             model.sections.size(), kMaxCross)));
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < model.entries.size() && keys.size() < kMaxCross; ++i)
        keys.push_back(model.entries[model.entries.size() - 1 - i].key);
    sections.push_back("no such name");
    keys.push_back("no such name");
    for (const std::string& section : sections)
        for (const std::string& key : keys)
            checkLookup(ini, model, section, key);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A file that does not exist gives every default.
    const lumetra::fuzz::ScratchFolder folder;
    const platform::IniFile missing(QString::fromStdString(folder.file("absent.ini")));
    FUZZ_CHECK(missing.readString("FORM", "top", "d") == "d", "a missing file gave a value");
    FUZZ_CHECK(missing.readInteger("FORM", "top", 7) == 7, "a missing file gave an integer");
    return 0;
}
