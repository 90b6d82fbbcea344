// The INI service: a settings file read, its keys looked up and prefetched, its writes made
// under its lock as one step (the lines themselves are ini_lines.cpp's).
#include "platform/io/ini_file.h"

#include "platform/io/error.h"
#include "platform/io/file_lock.h"
#include "platform/io/file_path.h"
#include "platform/io/ini_encoding.h"
#include "platform/io/ini_lines.h"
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

using ini::equalsIgnoringCase;
using ini::KeySet;
using ini::locate;
using ini::PendingWrites;
using ini::Places;
using ini::trim;
using ini::validKeyName;
using ini::validSectionName;
using ini::withoutBreaks;
using ini::writeWith;

namespace {

// An integer key's text longer than this is cut, as a fixed 2048-byte buffer with its
// terminator would, before it is converted.
constexpr std::size_t kMaxIntegerChars = 2047;

[[noreturn]] void throwWriteFailure(const QString& path) {
    throw Exception("Unable to write to " + shownPath(path));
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
