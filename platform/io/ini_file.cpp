#include "platform/io/ini_file.h"

#include "platform/io/error.h"
#include "platform/io/file_lock.h"
#include "platform/io/file_path.h"
#include "platform/io/ini_encoding.h"
#include "platform/io/int_conv.h"
#include "platform/io/replacing_file_writer.h"
#include "platform/io/whole_file.h"
#include "platform/sys/code_page.h"
#include "platform/sys/system.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace lumetra::platform {

namespace {

// An integer key's text longer than this is cut, as a fixed 2048-byte buffer with its
// terminator would, before it is converted.
constexpr std::size_t kMaxIntegerChars = 2047;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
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

// New lines follow the file's own style: the break of its first line, CR LF when it has none.
std::string_view lineBreakOf(std::string_view text) {
    if (text.empty())
        return "\r\n";
    const Line first = lineAt(text, 0);
    if (first.next > first.end)
        return text.substr(first.end, first.next - first.end);
    return "\r\n";
}

[[noreturn]] void throwWriteFailure(const QString& path) {
    throw Exception("Unable to write to " + shownPath(path));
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

std::string_view decimal(std::int32_t value, char (&digits)[16]) {
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
}

} // namespace

// A settings file's text. An 8-bit file is its own bytes after the mark, mapped, not copied:
// a file of any size can be read and rewritten without memory of its size. UTF-16 (as Notepad
// saves it, which it does for small files) is decoded into memory.
class IniFileText {
public:
    // Nothing when the file cannot be read (see MappedFile::map()).
    static std::unique_ptr<IniFileText> read(const std::string& path) {
        std::optional<MappedFile> file = MappedFile::map(path);
        if (!file)
            return nullptr;
        auto text = std::make_unique<IniFileText>();
        const IniLayout layout = iniLayoutOf(file->bytes());
        text->form_ = layout.form;
        text->writable_ = layout.writable;
        if (isUtf16(layout.form)) {
            text->copy_ = decodeIni(file->bytes()).text;
            text->copied_ = true;
            text->intact_ = file->intact();
        } else {
            text->markSize_ = layout.markSize;
            text->file_ = std::move(*file);
        }
        return text;
    }

    std::string_view text() const {
        return copied_ ? std::string_view(copy_) : file_.bytes().substr(markSize_);
    }
    IniForm form() const { return form_; }
    bool writable() const { return writable_; }
    // Whether the text read so far is the file's (see MappedFile::intact()).
    bool intact() const { return intact_ && file_.intact(); }
    // Holds a copy of the text from now on and lets go of the file.
    void keepCopy() {
        if (copied_)
            return;
        copy_ = std::string(text());
        intact_ = file_.intact();
        file_ = MappedFile();
        copied_ = true;
    }
    bool copied() const { return copied_; }

private:
    MappedFile file_;
    std::size_t markSize_ = 0;
    std::string copy_;
    bool copied_ = false;
    bool intact_ = true;
    IniForm form_ = IniForm::Bytes;
    bool writable_ = true;
};

IniFile::IniFile(QString path) : IniFile(std::move(path), sys::ansiCodePage()) {}

IniFile::IniFile(QString path, unsigned ansiCodePage)
    : path_(std::move(path)), ansiCodePage_(ansiCodePage) {}

IniFile::~IniFile() = default;

void IniFile::prefetch(std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
    auto found = std::make_shared<Prefetched>();
    found->codePage = ansiCodePage_;
    KeySet wanted;
    for (const auto& [section, key] : keys)
        wanted.add(section, key);
    if (const std::unique_ptr<IniFileText> text = IniFileText::read(filePath(path_))) {
        found->codePage = iniCodePageOf(text->form(), text->text(), ansiCodePage_);
        const Places places = locate(text->text(), wanted);
        for (std::size_t k = 0; k < wanted.keys().size(); ++k)
            if (places.keys[k].found)
                found->values.push_back({wanted.sections()[wanted.keys()[k].section],
                                         wanted.keys()[k].name, std::string(places.keys[k].value)});
        if (!text->intact())
            found->values.clear(); // cut by another program while read: as good as none
    }
    for (const auto& [section, key] : keys)
        found->asked.push_back({std::string(trim(section)), std::string(trim(key)), {}});
    prefetched_ = std::move(found);
}

std::optional<std::string> IniFile::lookup(std::string_view section, std::string_view key,
                                           unsigned* codePage) const {
    const std::string_view wantedSection = trim(section);
    const std::string_view wantedKey = trim(key);
    const auto same = [&](const Prefetched::Value& v) {
        return equalsIgnoringCase(v.section, wantedSection) && equalsIgnoringCase(v.key, wantedKey);
    };
    if (prefetched_ && std::any_of(prefetched_->asked.begin(), prefetched_->asked.end(), same)) {
        if (codePage)
            *codePage = prefetched_->codePage;
        const auto value =
            std::find_if(prefetched_->values.begin(), prefetched_->values.end(), same);
        if (value == prefetched_->values.end())
            return std::nullopt;
        return value->value;
    }
    if (codePage)
        *codePage = ansiCodePage_;
    const std::unique_ptr<IniFileText> text = IniFileText::read(filePath(path_));
    if (!text)
        return std::nullopt;
    KeySet wanted;
    wanted.add(section, key);
    const Places places = locate(text->text(), wanted);
    if (!places.keys.front().found || !text->intact())
        return std::nullopt;
    if (codePage)
        *codePage = iniCodePageOf(text->form(), text->text(), ansiCodePage_);
    return std::string(places.keys.front().value);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    return lookup(section, key, nullptr).value_or(std::string(defaultValue));
}

QString IniFile::readText(std::string_view section, std::string_view key,
                          const QString& defaultValue) const {
    unsigned codePage = ansiCodePage_;
    const std::optional<std::string> bytes = lookup(section, key, &codePage);
    return bytes ? iniTextOf(*bytes, codePage) : defaultValue;
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    std::string text = readString(section, key, {});
    text.resize(std::min(text.size(), kMaxIntegerChars));
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    return tryStrToInt(text).value_or(defaultValue);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    Transaction transaction(*this);
    transaction.writeString(section, key, value);
    transaction.writeAndRelease();
}

void IniFile::writeText(std::string_view section, std::string_view key, const QString& value) {
    Transaction transaction(*this);
    transaction.writeText(section, key, value);
    transaction.writeAndRelease();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    char digits[16];
    writeString(section, key, decimal(value, digits));
}

IniFile::Transaction::Transaction(const IniFile& file)
    : path_(file.fileName()), ansiCodePage_(file.ansiCodePage_) {
    try {
        lock_ = std::make_unique<FileLock>(filePath(path_));
    } catch (const FileRefusal& refusal) {
        throw Exception(refusal.message()); // held for too long, another user's link
    } catch (const InOutError&) {
        throwWriteFailure(path_);
    }
    // Read under the lock: what another instance wrote before it is kept. A file that exists
    // but cannot be read is never replaced.
    sys::FileInfo info;
    existed_ = sys::infoOf(lock_->target(), info) && info.type == sys::FileType::Regular;
    if (existed_ && !readText())
        fail();
}

bool IniFile::Transaction::readText() {
    text_ = IniFileText::read(lock_->target());
    // Written back in the form it was found in; a form that cannot take new lines without
    // damage is never written.
    return text_ && text_->writable();
}

IniFile::Transaction::~Transaction() {
    // The writes made so far stay, as they would have had each been written at once.
    try {
        writePending();
    } catch (...) {
    }
}

void IniFile::Transaction::writeString(std::string_view section, std::string_view key,
                                       std::string_view value) {
    if (!lock_)
        fail();
    if (!validSectionName(section) || !validKeyName(key)) {
        writePending(); // the keys before this one stay written
        fail();
    }
    writes_.push_back({std::string(section), std::string(key), withoutBreaks(value)});
}

void IniFile::Transaction::writeText(std::string_view section, std::string_view key,
                                     const QString& value) {
    writeString(section, key, {}); // refuses what it refuses
    // Held as UTF-16 until the file's code page is known, without breaks as any value.
    QString clean = value;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    writes_.back().value.assign(reinterpret_cast<const char*>(clean.utf16()),
                                2 * std::size_t(clean.size()));
    writes_.back().isText = true;
}

void IniFile::Transaction::writeInteger(std::string_view section, std::string_view key,
                                        std::int32_t value) {
    char digits[16];
    writeString(section, key, decimal(value, digits));
}

bool IniFile::Transaction::writeFirst(const std::vector<Write>& writes, std::size_t count) {
    try {
        // A file that another program cut shorter while it was read is read once more, as it
        // is then; the text never goes out with the zeros that stood for the lost bytes.
        for (int read = 0; read < 2; ++read) {
            // A try after one that let go of the file reads it again.
            if (existed_ && !text_ && !readText())
                return false;
            const unsigned codePage =
                text_ ? iniCodePageOf(text_->form(), text_->text(), ansiCodePage_) : ansiCodePage_;
            PendingWrites pending;
            for (std::size_t i = 0; i < count; ++i) {
                const Write& w = writes[i];
                if (!w.isText) {
                    pending.add(w.section, w.key, w.value);
                    continue;
                }
                QString text(qsizetype(w.value.size() / 2), Qt::Uninitialized);
                std::memcpy(text.data(), w.value.data(), w.value.size());
                pending.add(w.section, w.key, iniBytesOf(text, codePage));
            }
            ReplacingFileWriter file(*lock_);
            // Written in place, the file changes under the text that comes from it: the text
            // is copied first (the writer holds a copy of the new bytes there too).
            if (text_ && file.inPlace())
                text_->keepCopy();
            writeWith(text_ ? text_->text() : std::string_view(), pending,
                      text_ ? text_->form() : IniForm::Bytes, file);
            const bool intact = !text_ || text_->intact();
            // The mapped file goes before the rename: Windows replaces no file that is mapped.
            if (text_ && (!text_->copied() || !intact))
                text_.reset();
            if (intact) {
                file.close();
                return true;
            }
        }
        return false;
    } catch (const FileRefusal& refusal) {
        refusal_ = refusal.message();
        return false;
    } catch (const InOutError&) {
        return false;
    }
}

void IniFile::Transaction::writePending() {
    if (!lock_ || writes_.empty())
        return;
    const std::vector<Write> writes = std::exchange(writes_, {});
    // All at once; when that fails, the file as the writes up to the first that fails would
    // have left it, each written alone: a slower way, which only a failure takes.
    if (!writeFirst(writes, writes.size())) {
        for (std::size_t count = 1; count < writes.size() && writeFirst(writes, count); ++count) {
        }
        fail();
    }
    lock_.reset();
}

void IniFile::Transaction::writeAndRelease() {
    if (lock_)
        writePending();
    lock_.reset();
}

void IniFile::Transaction::fail() {
    lock_.reset();
    if (!refusal_.empty())
        throw Exception(refusal_); // it names the file and says why
    throwWriteFailure(path_);
}

} // namespace lumetra::platform
