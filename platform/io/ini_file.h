#pragma once

#include "platform/io/ini_encoding.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::platform {

class FileLock;
class IniFileText;

// A profile-string INI file. Section and key names match regardless of letter case; blanks
// around a value are removed; a missing file, section or key yields the default. Every write
// rewrites the file at once (through ReplacingFileWriter, under the file's lock) with its lines
// changed or added, keeping every other line as it was; a Transaction's writes go into it
// together, in one pass over the file. prefetch() finds several keys in one pass over it too,
// so that reading or writing a file of any size costs time in proportion to its size. An 8-bit
// file is read through a mapping (MappedFile) and costs no memory of its size, unless it is
// written in place, which holds the old text and the new until the write.
//
// A UTF-8 byte-order mark at the start of the file is no part of its first line: reading skips
// it and writing keeps it. A file in UTF-16 (with its mark, as Notepad saves "Unicode", or
// without) is read as UTF-8 text and written back in UTF-16 of its byte order with the mark;
// names and values are UTF-8 then (platform/io/ini_encoding.h). Only a regular file is read;
// anything else at the path (a device, a FIFO) reads as a missing file, and reading never waits
// for one.
//
// Format as read: lines end at CR LF, a lone CR or a lone LF. A line whose first non-blank
// character is "[" opens a section named by the text up to "]"; a line whose first non-blank
// character is ";" is a comment; any other line holding "=" is "key=value". Blanks are spaces
// and tabs; letter case is compared for ASCII letters only. When a section appears twice, its
// occurrences are searched in file order and the first matching key wins.
//
// Text values (readText(), writeText()) are the bytes in the file's code page, one for the whole
// file (iniCodePageOf()): UTF-8 where the file is UTF-16, marked as UTF-8 or holds UTF-8, else
// the system's ANSI code page (GetACP() on Windows), or the one given for the file.
class IniFile {
public:
    explicit IniFile(QString path);
    IniFile(QString path, unsigned ansiCodePage);
    ~IniFile();

    const QString& fileName() const { return path_; }

    // Reads the file once and finds these keys in it: the reads of them that follow take their
    // values from what was found then, without reading the file again.
    void prefetch(std::initializer_list<std::pair<std::string_view, std::string_view>> keys);

    // The whole value.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The value's first 2047 bytes read as an integer: "0x"/"0X" followed by more text reads as
    // hexadecimal; text that is not an integer gives the default.
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // The value as text, its bytes read in the file's code page.
    QString readText(std::string_view section, std::string_view key,
                     const QString& defaultValue) const;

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
    // The text in the file's code page (as Transaction::writeText()).
    void writeText(std::string_view section, std::string_view key, const QString& value);

    // Several writes as one step that another instance of the program never splits: it holds
    // an exclusive lock on the file from its creation to writeAndRelease() (or its destruction)
    // and reads the file once under that lock. The writes are kept and go into the file together
    // at writeAndRelease() (or destruction), with the result that writing them one by one with
    // writeString() would have: a write that is refused first writes those before it. Throws
    // Exception("Unable to write to <path>") when the file cannot be read or written, the
    // message of a FileRefusal (error.h) when the file layer refuses the file (anything but a
    // regular file, another user's link or file in a shared folder, a lock held past its
    // bound), and releases the lock.
    class Transaction {
    public:
        explicit Transaction(const IniFile& file);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        void writeString(std::string_view section, std::string_view key, std::string_view value);
        void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
        // The text in the code page of the file as the transaction finds it, so that the file
        // never holds text of two encodings.
        void writeText(std::string_view section, std::string_view key, const QString& value);
        // Writes the file and releases the lock, throwing where the destructor would stay
        // silent; later writes are not written.
        void writeAndRelease();

    private:
        struct Write {
            std::string section, key, value;
            bool isText = false; // value is text in UTF-16, to go in the file's code page
        };
        [[noreturn]] void fail();
        // Writes the writes so far and releases the lock; throws when they cannot be written.
        void writePending();
        // Writes the file with the first count writes; false when that fails.
        bool writeFirst(const std::vector<Write>& writes, std::size_t count);
        // Reads the file under the lock; false when it cannot be read or written in its form.
        bool readText();

        QString path_;
        unsigned ansiCodePage_;
        std::vector<Write> writes_;      // not in the file yet
        std::unique_ptr<FileLock> lock_; // held until writeAndRelease() or a failure
        bool existed_ = false;           // whether there was a file to read
        std::string refusal_;            // the message of a FileRefusal that a write met
        // The file's text, in the form its writes keep; none when it did not exist, or once
        // a write let go of it.
        std::unique_ptr<IniFileText> text_;
    };

private:
    struct Prefetched {
        struct Value {
            std::string section, key, value;
        };
        std::vector<Value> values; // of the keys found
        std::vector<Value> asked;  // every key looked for, found or not
        unsigned codePage = 0;     // of the file's text
    };

    // The key's value, nothing when it is missing; with the file's code page where asked.
    std::optional<std::string> lookup(std::string_view section, std::string_view key,
                                      unsigned* codePage) const;

    QString path_;
    unsigned ansiCodePage_;
    std::shared_ptr<const Prefetched> prefetched_;
};

} // namespace lumetra::platform
