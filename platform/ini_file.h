#pragma once

#include "platform/ini_encoding.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra::platform {

class FileLock;

// A profile-string INI file. Section and key names match regardless of letter case; blanks
// around a value are removed; a missing file, section or key yields the default. Every write
// rewrites the file at once (through ReplacingFileWriter, under the file's lock) with its lines
// changed or added, keeping every other line as it was.
//
// A UTF-8 byte-order mark at the start of the file is no part of its first line: reading skips
// it and writing keeps it. A file in UTF-16 (with its mark, as Notepad saves "Unicode", or
// without) is read as UTF-8 text and written back in UTF-16 of its byte order with the mark;
// names and values are UTF-8 then (platform/ini_encoding.h). Only a regular file is read;
// anything else at the path (a device, a FIFO) reads as a missing file, and reading never waits
// for one.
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

    // The whole value.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The value's first 2047 bytes read as an integer: "0x"/"0X" followed by more text reads as
    // hexadecimal; text that is not an integer gives the default.
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;

    // Throw Exception("Unable to write to <path>") when the file cannot be written, or when
    // its form could not take the write without damage (a UTF-32 mark, odd-sized UTF-16).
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

    // Several writes as one step that another instance of the program never splits: it holds
    // an exclusive lock on the file from its creation to commit() (or its destruction) and
    // reads the file once under that lock. Each write then rewrites the file as writeString()
    // does, so a write that fails leaves the file as the writes before it made it. Throws
    // Exception("Unable to write to <path>") when the file cannot be read or written, and
    // releases the lock.
    class Transaction {
    public:
        explicit Transaction(const IniFile& file);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        void writeString(std::string_view section, std::string_view key, std::string_view value);
        void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
        // Releases the lock; later writes are not written.
        void commit();

    private:
        [[noreturn]] void fail();

        QString path_;
        std::unique_ptr<FileLock> lock_; // held until commit() or a failure
        IniForm form_ = IniForm::Bytes;  // the file's form, which its writes keep
        std::string text_;               // the file's text, with the writes so far
    };

private:
    QString path_;
};

} // namespace lumetra::platform
