#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace lumetra::platform {

// A profile-string INI file. Section and key names match regardless of letter case; blanks
// around a value are removed; a missing file, section or key yields the default; only a regular
// file is read. Every write rewrites the file at once (through ReplacingFileWriter) with one
// line changed or added, keeping every other line as it was.
//
// Format as read: lines end at CR LF, a lone CR or a lone LF. A line whose first non-blank
// character is "[" opens a section named by the text up to "]"; a line whose first non-blank
// character is ";" is a comment; any other line holding "=" is "key=value". Blanks are spaces
// and tabs; letter case is compared for ASCII letters only. When a section appears twice, its
// occurrences are searched in file order and the first matching key wins.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& fileName() const { return path_; }

    // At most 2047 bytes of the value are returned.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // "0x"/"0X" followed by more text reads as hexadecimal; text that is not an integer gives
    // the default.
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;

    // Throw Exception("Unable to write to <path>") when the file cannot be written.
    //
    // The key's existing line keeps everything up to the blanks after "=" and gets the new
    // value; a missing key is added after the last non-blank line of the section's first
    // occurrence; a missing section is appended to the end of the file after a blank line.
    // Added lines end the way the file's first line ends (CR LF in a new file), or with CR LF
    // where that break would pair with a neighbouring byte into another break. CR and LF are
    // removed from a value, so a value can never add lines of its own. A section name holding
    // "]", CR or LF, or a key that is empty, holds "=", CR or LF, or begins with "[" or ";",
    // cannot be stored and is refused with the same exception.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);

private:
    QString path_;
};

} // namespace lumetra::platform
