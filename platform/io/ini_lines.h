#pragma once

// The lines of a profile-string INI file as the INI service reads and writes them: where the
// keys asked for stand in the text, and the text written again with new values. Internal to
// ini_file.cpp; the rules themselves are IniFile's (ini_file.h).

#include "platform/io/ini_encoding.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform {

class ReplacingFileWriter;

namespace ini {

// s without the blanks (spaces and tabs) at either end.
std::string_view trim(std::string_view s);
// ASCII letters compared without their case, all other bytes as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The keys that one pass over the file looks for, each in its section.
class KeySet {
public:
    // The key's index in the set.
    std::size_t add(std::string_view section, std::string_view key) {
        const std::string_view wantedSection = trim(section);
        const std::string_view wantedKey = trim(key);
        std::size_t s = 0;
        while (s < sections_.size() && !equalsIgnoringCase(sections_[s], wantedSection))
            ++s;
        if (s == sections_.size())
            sections_.emplace_back(wantedSection);
        for (std::size_t k = 0; k < keys_.size(); ++k)
            if (keys_[k].section == s && equalsIgnoringCase(keys_[k].name, wantedKey))
                return k;
        keys_.push_back({s, std::string(wantedKey)});
        return keys_.size() - 1;
    }

    struct Key {
        std::size_t section;
        std::string name;
    };
    const std::vector<std::string>& sections() const { return sections_; }
    const std::vector<Key>& keys() const { return keys_; }

private:
    std::vector<std::string> sections_;
    std::vector<Key> keys_;
};

// Where each key of a set stands in the text, and where a key of each section would go.
struct Places {
    struct Key {
        bool found = false;
        std::size_t valueStart = 0; // the value's text up to the line's end
        std::size_t lineEnd = 0;
        std::string_view value; // blanks removed
    };
    struct Section {
        bool found = false;
        // Just after the last non-blank line of its first occurrence, the break included.
        std::size_t insertAt = 0;
    };
    std::vector<Key> keys;
    std::vector<Section> sections;
};

// One pass over the text. A key is found in any occurrence of its section, the first in file
// order winning; a missing key would go after the first occurrence's last non-blank line.
Places locate(std::string_view text, const KeySet& wanted);

// Whether the name can stand in a section line, or as a key, without changing what the file
// says.
bool validSectionName(std::string_view name);
bool validKeyName(std::string_view name);
// value without its CR and LF, so that it adds no lines.
std::string withoutBreaks(std::string_view value);

// Writes in the order they were made, as one value per key: the last one written.
struct PendingWrites {
    struct Write {
        std::string section; // as given, for a section line of its own
        std::string key;     // as given, for a key line of its own
        std::string value;   // without breaks
    };
    KeySet keys;
    std::vector<Write> writes; // by the key's index in keys

    void add(std::string_view section, std::string_view key, std::string_view value) {
        const std::size_t index = keys.add(section, key);
        if (index == writes.size())
            writes.push_back({std::string(section), std::string(key), std::string(value)});
        else
            writes[index].value = value;
    }
};

// text with the pending writes, as a series of IniFile::writeString() calls makes it, into
// file: each key's line gets its value; the missing keys of a section that exists go after
// the last non-blank line of its first occurrence, in the order they were written; the missing
// sections follow at the end, each after a blank line, in the order of their first write.
void writeWith(std::string_view text, const PendingWrites& pending, IniForm form,
               ReplacingFileWriter& file);

} // namespace ini

} // namespace lumetra::platform
