#include "platform/sys/code_page.h"

#include <cerrno>
#include <string>

#include <iconv.h>

namespace lumetra::platform::sys {

namespace {

// A Windows code page by the name the C library's converters know it by.
std::string converterName(unsigned codePage) {
    if (codePage == kUtf8CodePage)
        return "UTF-8";
    if (codePage > 28590 && codePage < 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid())
            ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts what it can of in into out; leaves in at the first unit it cannot convert.
    void convert(std::string_view& in, std::string& out) {
        char buffer[4096];
        while (!in.empty()) {
            char* from = const_cast<char*>(in.data());
            std::size_t left = in.size();
            char* to = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t result = ::iconv(cd_, &from, &left, &to, &room);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            in.remove_prefix(in.size() - left);
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG)
                return;
        }
    }

private:
    iconv_t cd_;
};

// Whether unit is the character that fromCodePage() gives for a byte that the code page leaves
// undefined: that byte is written for it, and the text goes back as it came.
bool undefinedByte(unsigned codePage, char16_t unit) {
    if (unit < 0x80 || unit > 0xFF)
        return false;
    Converter converter("UTF-16LE", converterName(codePage));
    const char byte = static_cast<char>(unit);
    std::string_view in(&byte, 1);
    std::string out;
    converter.convert(in, out);
    return !in.empty();
}

} // namespace

unsigned ansiCodePage() {
    return kUtf8CodePage;
}

bool fromCodePage(unsigned codePage, std::string_view bytes, std::u16string& text) {
    text.clear();
    Converter converter("UTF-16LE", converterName(codePage));
    if (!converter.valid())
        return false;
    std::string units;
    while (!bytes.empty()) {
        converter.convert(bytes, units);
        if (!bytes.empty()) {
            // Undefined here: the character of its number.
            units += bytes.front();
            units += '\0';
            bytes.remove_prefix(1);
        }
    }
    text.resize(units.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                        static_cast<unsigned char>(units[2 * i + 1]) << 8);
    return true;
}

bool toCodePage(unsigned codePage, std::u16string_view text, std::string& bytes) {
    bytes.clear();
    Converter converter(converterName(codePage), "UTF-16LE");
    if (!converter.valid())
        return false;
    std::string units;
    units.reserve(2 * text.size());
    for (const char16_t unit : text) {
        units += static_cast<char>(unit & 0xFF);
        units += static_cast<char>(unit >> 8);
    }
    std::string_view in(units);
    while (!in.empty()) {
        converter.convert(in, bytes);
        if (!in.empty()) {
            // Not in the code page (or a lone surrogate): the default character for it.
            const auto unit = static_cast<char16_t>(static_cast<unsigned char>(in[0]) |
                                                    static_cast<unsigned char>(in[1]) << 8);
            const bool pair = unit >= 0xD800 && unit < 0xDC00 && in.size() >= 4 &&
                              (static_cast<unsigned char>(in[3]) & 0xFC) == 0xDC;
            bytes += undefinedByte(codePage, unit) ? static_cast<char>(unit) : '?';
            in.remove_prefix(pair ? 4 : 2);
        }
    }
    return true;
}

} // namespace lumetra::platform::sys
