/*
 * Detects how an INI file's bytes hold its text and converts between those bytes, the 8-bit text
 * and QString values. detect() looks for a byte-order mark first and probes for unmarked UTF-16
 * second; iniLayoutOf() and both decodeIni() overloads build on its answer. UTF-16 becomes UTF-8
 * on reading and encodeIniText() reverses that, while 8-bit text goes through unchanged.
 * sequenceAt() is the one judge of valid UTF-8, shared by the conversions and the code page
 * choice.
 */
#include "platform/io/ini_encoding.h"

#include "platform/sys/code_page.h"

#include <cstdint>
#include <cstring>

namespace lumetra::platform {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// The explicit length keeps the zero bytes: built from the bare literal, the view would end at the
// first zero, leaving two bytes here and none in the mark below.
constexpr std::string_view kUtf32LeMark = std::string_view("\xFF\xFE\0\0", 4);
constexpr std::string_view kUtf32BeMark = std::string_view("\0\0\xFE\xFF", 4);

// How many characters at the start of a file without a mark decide whether it is UTF-16.
constexpr std::size_t kProbeUnits = 32;

bool bigEndian(IniForm form) {
    return form == IniForm::Utf16Be;
}

std::string_view markOf(IniForm form) {
    switch (form) {
    case IniForm::Utf8Mark:
        return kUtf8Mark;
    case IniForm::Utf16Le:
        return kUtf16LeMark;
    case IniForm::Utf16Be:
        return kUtf16BeMark;
    default:
        return {};
    }
}

std::uint16_t unitAt(std::string_view bytes, std::size_t i, bool big) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint16_t>(big ? (b0 << 8) | b1 : (b1 << 8) | b0);
}

// Whether the first characters read as ASCII in UTF-16 of this byte order.
bool looksLikeUtf16(std::string_view bytes, bool big) {
    if (bytes.size() < 4)
        return false;
    for (std::size_t i = 0; i + 1 < bytes.size() && i < 2 * kProbeUnits; i += 2) {
        const std::uint16_t unit = unitAt(bytes, i, big);
        // One unit outside 1 to 0x7F settles it. The 8-bit text "[A" reads as 0x415B little-endian
        // and 0x5B41 big-endian, so it passes in neither order.
        if (unit == 0 || unit > 0x7F)
            return false;
    }
    return true;
}

// Surrogate values are encoded like any other code point below 0x10000, which the round trip of
// lone surrogates rests on. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C,
// that is E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUnit(std::string& out, std::uint16_t unit, bool big) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
}

std::string utf16ToUtf8(std::string_view bytes, bool big) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint16_t unit = unitAt(bytes, i, big);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint16_t next = unitAt(bytes, i + 2, big);
            if (next >= 0xDC00 && next < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // then skips the low half just used.
                appendUtf8(out, 0x10000 + ((std::uint32_t{unit} - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit); // a lone surrogate too, in its three-byte form
    }
    return out;
}

// The length of the UTF-8 sequence (or the three-byte form of a surrogate) at text[i] and its
// code point; 0 when no such sequence starts there.
std::size_t sequenceAt(std::string_view text, std::size_t i, std::uint32_t& c) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        // Continuation bytes, C0 and C1, which could only begin overlong forms of ASCII, and leads
        // from F5 up, whose values would pass 0x10FFFF.
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The least value refuses overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80
    // decodes to 0x110000 and is refused as well.
    return c >= least && c < 0x110000 ? length : 0;
}

// Hands unit(u) the UTF-16 units of UTF-8 text, in order; a byte that begins no valid sequence
// stands for itself, as Latin-1.
template <class Unit> void forEachUtf16Unit(std::string_view text, Unit unit) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        std::size_t length = sequenceAt(text, i, c);
        if (length == 0) {
            // Taking a single byte lets decoding resume at the very next one: E9 followed by "t"
            // becomes U+00E9, then "t".
            c = static_cast<unsigned char>(text[i]);
            length = 1;
        }
        if (c >= 0x10000) {
            // The inverse of the pairing in utf16ToUtf8(): 0x1F600 - 0x10000 = 0xF600, whose upper
            // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            unit(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(c));
        }
        i += length;
    }
}

std::string utf8ToUtf16(std::string_view text, bool big) {
    std::string out;
    // Enough for any input: one to three bytes yield one unit and four bytes yield two, so no
    // input byte needs more than two bytes of output.
    out.reserve(2 * text.size());
    forEachUtf16Unit(text, [&](std::uint16_t u) { appendUnit(out, u, big); });
    return out;
}

// The form of a file's bytes, and how many of them its mark takes.
struct Detected {
    IniForm form = IniForm::Bytes;
    std::size_t markSize = 0;
    bool utf32 = false; // marked as UTF-32: kept as bytes, never written
};

Detected detect(std::string_view bytes) {
    Detected d;
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    // UTF-32 must be tested first, because its little-endian mark FF FE 00 00 begins with the
    // UTF-16 mark FF FE. The form stays Bytes and markSize 0, so the mark remains part of the
    // text.
    if (starts(kUtf32LeMark) || starts(kUtf32BeMark)) {
        d.utf32 = true;
        return d;
    }
    if (starts(kUtf8Mark))
        d.form = IniForm::Utf8Mark;
    else if (starts(kUtf16LeMark))
        d.form = IniForm::Utf16Le;
    else if (starts(kUtf16BeMark))
        d.form = IniForm::Utf16Be;
    // Probing is for unmarked files alone. When it finds UTF-16, markSize stays 0, as there is no
    // mark to skip on reading, though encodeIni() puts one in front.
    if (d.form != IniForm::Bytes)
        d.markSize = markOf(d.form).size();
    else if (looksLikeUtf16(bytes, false))
        d.form = IniForm::Utf16Le;
    else if (looksLikeUtf16(bytes, true))
        d.form = IniForm::Utf16Be;
    return d;
}

// What 8-bit text holds beyond ASCII.
enum class Beyond { Nothing, Utf8, Other };

Beyond beyondAscii(std::string_view text) {
    Beyond found = Beyond::Nothing;
    for (std::size_t i = 0; i < text.size();) {
        // Eight ASCII bytes at a time: most of a settings file.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            // memcpy reads the word at any alignment. The mask tests the top bit of each byte, so
            // the machine's byte order does not matter.
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        std::uint32_t c = 0;
        const std::size_t length = sequenceAt(text, i, c);
        if (length == 0)
            return Beyond::Other;
        if (length > 1)
            found = Beyond::Utf8;
        i += length;
    }
    return found;
}

} // namespace

unsigned iniCodePageOf(IniForm form, std::string_view text, unsigned ansiCodePage) {
    if (form != IniForm::Bytes)
        return sys::kUtf8CodePage;
    switch (beyondAscii(text)) {
    case Beyond::Utf8:
        return sys::kUtf8CodePage;
    case Beyond::Other:
        return ansiCodePage == sys::kUtf8CodePage ? sys::kLatin1CodePage : ansiCodePage;
    default:
        // Pure ASCII tells nothing about the code page, so the system's is taken, and new values
        // are then encoded in it.
        return ansiCodePage;
    }
}

QString iniTextOf(std::string_view bytes, unsigned codePage) {
    if (codePage == sys::kUtf8CodePage) {
        QString text;
        text.reserve(qsizetype(bytes.size()));
        forEachUtf16Unit(bytes, [&](std::uint16_t u) { text += QChar(char16_t(u)); });
        return text;
    }
    std::u16string text;
    if (codePage != sys::kLatin1CodePage && sys::fromCodePage(codePage, bytes, text))
        return QString::fromStdU16String(text);
    // Reached for Latin-1 itself and when fromCodePage() fails: Latin-1 has a character for every
    // byte, so there is a text to return either way.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string iniBytesOf(const QString& text, unsigned codePage) {
    if (codePage == sys::kUtf8CodePage) {
        // A lone surrogate in its three-byte form, which UTF-16 gets back as it was.
        std::string bytes;
        bytes.reserve(std::size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            std::uint32_t c = text[i].unicode();
            // A valid pair becomes one four-byte sequence, and ++i consumes its low half; encoding
            // the halves separately would give two three-byte forms instead.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            appendUtf8(bytes, c);
        }
        return bytes;
    }
    std::string bytes;
    if (codePage != sys::kLatin1CodePage && sys::toCodePage(codePage, text.toStdU16String(), bytes))
        return bytes;
    // The loop goes by UTF-16 units, so a surrogate pair becomes two question marks.
    for (const QChar c : text)
        bytes += c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?';
    return bytes;
}

bool isUtf16(IniForm form) {
    return form != IniForm::Bytes && form != IniForm::Utf8Mark;
}

IniLayout iniLayoutOf(std::string_view bytes) {
    const Detected d = detect(bytes);
    IniLayout layout;
    layout.form = d.form;
    layout.markSize = d.markSize;
    // utf16ToUtf8() drops an odd last byte, so such a file could not be written back whole: FF FE
    // plus 5 bytes gives 5 % 2 = 1 and writable false.
    layout.writable = !d.utf32 && (!isUtf16(d.form) || (bytes.size() - d.markSize) % 2 == 0);
    return layout;
}

IniText decodeIni(std::string_view bytes) {
    const Detected d = detect(bytes);
    IniText result;
    result.form = d.form;
    result.writable = !d.utf32;
    const std::string_view body = bytes.substr(d.markSize);
    if (!isUtf16(d.form)) {
        result.text = std::string(body);
        return result;
    }
    result.text = utf16ToUtf8(body, bigEndian(d.form));
    result.writable = body.size() % 2 == 0;
    return result;
}

IniText decodeIni(std::string&& bytes) {
    const Detected d = detect(bytes);
    // UTF-32 goes this way too, so that the other overload sets writable to false; the code below
    // leaves it at its default of true.
    if (d.utf32 || isUtf16(d.form))
        return decodeIni(std::string_view(bytes));
    // 8-bit text is taken over rather than copied: the file may be large.
    IniText result;
    result.form = d.form;
    bytes.erase(0, d.markSize);
    result.text = std::move(bytes);
    return result;
}

std::string_view iniMark(IniForm form) {
    return markOf(form);
}

// A UTF-8 sequence split between two calls would have its bytes taken one by one as Latin-1, which
// is why pieces must end between characters.
std::string encodeIniText(IniForm form, std::string_view text) {
    return isUtf16(form) ? utf8ToUtf16(text, bigEndian(form)) : std::string(text);
}

std::string encodeIni(IniForm form, std::string_view text) {
    std::string out(markOf(form));
    out += encodeIniText(form, text);
    return out;
}

} // namespace lumetra::platform
