// Prints the main window's layout table as JSON, one object per control in the order the
// window creates them, for scripts that drive or check the window from outside (the
// end-to-end test clicks the buttons at the places it reads here):
//   build/tools/lumetra_layout > layout.json
// Places are relative to the parent's client area; "window" adds the parents' places up to the
// window's client area.

#include "app/layout.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace lumetra::layout;

// A null pointer becomes the bare word null and an empty string becomes a pair of quotes, so a
// reader can tell an unset text from a blank one.
std::string quoted(const char* text) {
    if (text == nullptr)
        return "null";
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // The backslash goes in before the character itself: a"b comes out as "a\"b".
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + '"';
}

std::string colour(const std::optional<lumetra::platform::TColor>& c) {
    if (!c)
        return "null";
    char text[16];
    // Pads to six upper-case hex digits, so 0xFF gives "0000FF". A 32-bit value needs at most
    // eight digits, two quotes and the terminator, 11 bytes of the 16.
    std::snprintf(text, sizeof text, "\"%06X\"", unsigned(*c));
    return text;
}

std::string rect(int left, int top, int width, int height) {
    return "[" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
           ", " + std::to_string(height) + "]";
}

// The place of c in the window's client area.
std::string inWindow(const Control& c) {
    int left = c.rect.left, top = c.rect.top;
    // Starts from the control's own place and adds each ancestor's, ending at a null parent or a
    // name findControl does not find. A control at left 10 in a parent at left 20 gives 30. The
    // parent chain must not loop, or this never ends.
    for (const Control* p = c.parent ? findControl(c.parent) : nullptr; p != nullptr;
         p = p->parent ? findControl(p->parent) : nullptr) {
        left += p->rect.left;
        top += p->rect.top;
    }
    return rect(left, top, c.rect.width, c.rect.height);
}

// Names come out in table order, whatever the bits' values; a bit without a row here is dropped
// silently, so a new Flag needs its own row.
std::string flags(unsigned f) {
    static const std::pair<Flag, const char*> names[] = {
        {Checked, "checked"},     {Hidden, "hidden"},           {RightJustified, "rightJustified"},
        {FixedSize, "fixedSize"}, {Transparent, "transparent"}, {Circle, "circle"},
        {ListOnly, "listOnly"}};
    std::string out = "[";
    for (const auto& [flag, name] : names)
        if (f & flag)
            out += (out.size() > 1 ? ", " : "") + quoted(name);
    return out + "]";
}

// Entries with Event::None are skipped, and a control with no other entries gives [].
std::string handlers(const Control& c) {
    std::string out = "[";
    for (const Handler& h : c.handlers)
        if (h.event != Event::None)
            out += std::string(out.size() > 1 ? ", " : "") +
                   "{\"event\": " + quoted(eventName(h.event)) +
                   ", \"handler\": " + quoted(h.name) + "}";
    return out + "]";
}

std::string font(const Font& f) {
    // The family alone decides: without it the pixel size is not printed either.
    if (f.family == nullptr)
        return "null";
    return "{\"family\": " + quoted(f.family) + ", \"pixels\": " + std::to_string(f.pixels) + "}";
}

std::string range(const Range& r) {
    return "{\"min\": " + std::to_string(r.min) + ", \"max\": " + std::to_string(r.max) +
           ", \"step\": " + std::to_string(r.step) + ", \"value\": " + std::to_string(r.value) +
           "}";
}

std::string glyph(const Glyph& g) {
    // Zero width stands for no glyph; the height is not checked.
    if (g.width == 0)
        return "null";
    return "{\"width\": " + std::to_string(g.width) + ", \"height\": " + std::to_string(g.height) +
           ", \"bitsPerPixel\": " + std::to_string(g.bitsPerPixel) + "}";
}

// The values are already JSON text, so only the keys are quoted below. Array order is the key
// order in the output.
void print(const Control& c, bool last) {
    const std::pair<const char*, std::string> fields[] = {
        {"name", quoted(c.name)},
        {"kind", quoted(kindName(c.kind))},
        {"parent", quoted(c.parent)},
        {"rect", rect(c.rect.left, c.rect.top, c.rect.width, c.rect.height)},
        {"window", inWindow(c)},
        {"text", quoted(c.text)},
        {"items", quoted(c.items)},
        {"font", font(c.font)},
        {"color", colour(c.color)},
        {"fontColor", colour(c.fontColor)},
        {"range", range(c.range)},
        {"tab", std::to_string(c.tab)},
        {"flags", flags(c.flags)},
        {"glyph", glyph(c.glyph)},
        {"handlers", handlers(c)},
    };
    // These three characters are the baseline for the size test below: a longer row already holds
    // a field and needs a comma.
    std::string row = "  {";
    for (const auto& [key, value] : fields)
        row += (row.size() > 3 ? ", " : "") + quoted(key) + ": " + value;
    std::printf("%s}%s\n", row.c_str(), last ? "" : ",");
}

} // namespace

int main() {
    const auto table = windowLayout();
    std::printf("[\n");
    // Comparing i + 1 with the size leaves the comma off the last row, as JSON requires; an empty
    // table prints just the brackets.
    for (std::size_t i = 0; i < table.size(); ++i)
        print(table[i], i + 1 == table.size());
    std::printf("]\n");
    return 0;
}
