#include "platform/ini_file.h"

#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/file_path.h"
#include "platform/ini_encoding.h"
#include "platform/int_conv.h"
#include "platform/replacing_file_writer.h"
#include "platform/sys/system.h"
#include "platform/whole_file.h"

#include <charconv>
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

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = begin;
        while (end < text.size() && !isBreak(text[end]))
            ++end;
        std::size_t next = end;
        if (next < text.size())
            next +=
                (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        lines.push_back({begin, end, next});
        begin = next;
    }
    return lines;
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

// Where a key stands, or where it would go.
struct Location {
    std::optional<std::size_t> keyLine;    // the first line holding the key
    std::size_t keyValueOffset = 0;        // offset of its value within that line
    std::string_view value;                // its value
    std::optional<std::size_t> sectionEnd; // last non-blank line of the section's first occurrence
};

Location locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
    Location where;
    const std::string_view wantedSection = trim(section);
    const std::string_view wantedKey = trim(key);
    bool inSection = false;
    bool inFirstOccurrence = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        const ParsedLine parsed = parseLine(content);
        if (parsed.kind == Kind::Section) {
            inSection = equalsIgnoringCase(parsed.name, wantedSection);
            inFirstOccurrence = inSection && !where.sectionEnd;
            if (inFirstOccurrence)
                where.sectionEnd = i;
            continue;
        }
        if (!inSection)
            continue;
        if (inFirstOccurrence && !isBlankLine(content))
            where.sectionEnd = i;
        if (parsed.kind == Kind::Key && equalsIgnoringCase(parsed.name, wantedKey)) {
            where.keyLine = i;
            where.keyValueOffset = parsed.valueOffset;
            where.value = parsed.value;
            return where;
        }
    }
    return where;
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
std::string_view lineBreakOf(std::string_view text, const std::vector<Line>& lines) {
    if (!lines.empty() && lines.front().next > lines.front().end)
        return text.substr(lines.front().end, lines.front().next - lines.front().end);
    return "\r\n";
}

[[noreturn]] void throwWriteFailure(const QString& path) {
    throw Exception("Unable to write to " + shownPath(path));
}

// The text with the key set to value, as IniFile::writeString describes.
std::string withKey(std::string_view text, std::string_view section, std::string_view key,
                    std::string_view value) {
    const std::vector<Line> lines = splitLines(text);
    const std::string_view lineBreak = lineBreakOf(text, lines);
    const std::string cleanValue = withoutBreaks(value);
    const Location where = locate(text, lines, section, key);

    std::string out;
    out.reserve(text.size() + section.size() + key.size() + cleanValue.size() + 16);
    if (where.keyLine) {
        const Line& line = lines[*where.keyLine];
        const std::size_t valueStart = line.begin + where.keyValueOffset;
        out.append(text.substr(0, valueStart));
        out.append(cleanValue);
        out.append(text.substr(line.end));
        return out;
    }
    // Insert after the section's last non-blank line, or at the end with a new section.
    const std::size_t at = where.sectionEnd ? lines[*where.sectionEnd].next : text.size();
    // Each added break must end exactly one line: an LF right after a lone CR, or a lone CR
    // right before an LF, would pair up with it and swallow a line, so CR LF goes there.
    const auto appendBreak = [&](char next) {
        const bool joinsBefore = !out.empty() && out.back() == '\r' && lineBreak.front() == '\n';
        const bool joinsAfter = lineBreak.back() == '\r' && next == '\n';
        out.append(joinsBefore || joinsAfter ? std::string_view("\r\n") : lineBreak);
    };
    out.append(text.substr(0, at));
    if (at > 0 && !isBreak(text[at - 1]))
        appendBreak('\0'); // the line before had no break: it was the file's last
    if (!where.sectionEnd) {
        if (!lines.empty() &&
            !isBlankLine(text.substr(lines.back().begin, lines.back().end - lines.back().begin)))
            appendBreak('\0');
        out.append("[").append(section).append("]");
        appendBreak('\0');
    }
    out.append(key).append("=").append(cleanValue);
    appendBreak(at < text.size() ? text[at] : '\0');
    out.append(text.substr(at));
    return out;
}

std::string_view decimal(std::int32_t value, char (&digits)[16]) {
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const std::optional<std::string> bytes = readRegularFile(filePath(path_));
    if (!bytes)
        return std::string(defaultValue);
    const std::string text = decodeIni(*bytes).text;
    const Location where = locate(text, splitLines(text), section, key);
    return std::string(where.keyLine ? where.value : defaultValue);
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
    transaction.commit();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    char digits[16];
    writeString(section, key, decimal(value, digits));
}

IniFile::Transaction::Transaction(const IniFile& file) : path_(file.fileName()) {
    lock_ = std::make_unique<FileLock>(filePath(path_));
    // Read under the lock: what another instance wrote before it is kept. A file that exists
    // but cannot be read is never replaced.
    const std::string& target = lock_->target();
    sys::FileInfo info;
    const bool exists = sys::infoOf(target, info) && info.type == sys::FileType::Regular;
    if (exists) {
        const std::optional<std::string> bytes = readRegularFile(target);
        if (!bytes)
            fail();
        // Written back in the form it was found in; a form that cannot take new lines without
        // damage is never written.
        IniText decoded = decodeIni(*bytes);
        if (!decoded.writable)
            fail();
        form_ = decoded.form;
        text_ = std::move(decoded.text);
    }
}

IniFile::Transaction::~Transaction() = default;

void IniFile::Transaction::writeString(std::string_view section, std::string_view key,
                                       std::string_view value) {
    if (!lock_ || !validSectionName(section) || !validKeyName(key))
        fail();
    std::string text = withKey(text_, section, key, value);
    try {
        ReplacingFileWriter file(*lock_);
        file.write(encodeIni(form_, text));
        file.close();
    } catch (const InOutError&) {
        fail();
    }
    text_ = std::move(text);
}

void IniFile::Transaction::writeInteger(std::string_view section, std::string_view key,
                                        std::int32_t value) {
    char digits[16];
    writeString(section, key, decimal(value, digits));
}

void IniFile::Transaction::commit() {
    lock_.reset();
}

void IniFile::Transaction::fail() {
    lock_.reset();
    throwWriteFailure(path_);
}

} // namespace lumetra::platform
