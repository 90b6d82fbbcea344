#pragma once

// The main window's layout as one table: every control with its kind, parent, place, text,
// font, colours, range, tab position and handlers. TForm1 is built and wired from it, the
// layout test holds it against the drawn window, and tools/print_layout.cpp prints it for the
// end-to-end driver. It is compiled in: nothing is read or parsed at start-up.

#include "platform/widgets/color.h"

#include <Qt>

#include <array>
#include <optional>
#include <span>

class QObject;

namespace lumetra {

class TForm1;

namespace layout {

enum class Kind {
    Form,
    Timer,
    Button,
    Chart,
    SpeedButton,
    Edit,
    Notebook,
    Page,
    CheckBox,
    Label,
    ComboBox,
    SpinEdit,
    Shape,
    ColorDialog,
    SpinButton,
    Panel,
    Memo,
};

// Left, top, width, height in the parent's client area, at 96 pixels per inch.
struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// A family at a character height in pixels; no family: the parent's font.
struct Font {
    const char* family = nullptr;
    int pixels = 0;
};

// A spin edit's range, step and value; a notebook's page index in value.
struct Range {
    int min = 0, max = 0, step = 0, value = 0;
};

// A speed button's glyph (for a spin button, the size of each of its two glyphs): a black
// triangle on grey at the given depth.
struct Glyph {
    int width = 0, height = 0, bitsPerPixel = 0;
    Qt::ArrowType direction = Qt::NoArrow;
};

enum Flag : unsigned {
    Checked = 1u << 0,
    Hidden = 1u << 1,
    RightJustified = 1u << 2, // a label that grows to the left
    FixedSize = 1u << 3,      // a label that keeps its width whatever its text
    Transparent = 1u << 4,    // a label that fills nothing
    Circle = 1u << 5,         // a shape's outline
    ListOnly = 1u << 6,       // a combo box that shows one of its items, with no edit field
};

enum class Event {
    None,
    Click,
    Change,
    Timer,
    UpClick,
    DownClick,
    DblClick,
    Scroll,
    MouseUp,
    DropDown,
};

using Notify = void (TForm1::*)(QObject* Sender);
using MouseUp = void (TForm1::*)(QObject* Sender, Qt::MouseButton Button,
                                 Qt::KeyboardModifiers Shift, int X, int Y);

struct Handler {
    Event event = Event::None;
    const char* name = nullptr;
    Notify notify = nullptr;
    MouseUp mouseUp = nullptr;

    constexpr Handler() = default;
    constexpr Handler(Event e, const char* n, Notify h) : event(e), name(n), notify(h) {}
    constexpr Handler(Event e, const char* n, MouseUp h) : event(e), name(n), mouseUp(h) {}
};

struct Control {
    const char* name = nullptr;
    // Puts the created object into its TForm1 member (none for the window and the pages).
    void (*store)(TForm1& form, QObject* object) = nullptr;
    Kind kind = Kind::Form;
    const char* parent = nullptr;
    Rect rect;
    // The caption; a page's tab text; a combo box's edit text; a memo's one line.
    const char* text = nullptr;
    // A combo box's items, separated by "|" (an item may hold a comma).
    const char* items = nullptr;
    Font font;
    // Its own colour (a panel's or label's colour, a shape's brush) and its font colour, where
    // the layout gives them.
    std::optional<platform::TColor> color;
    std::optional<platform::TColor> fontColor;
    Range range;
    // Position in the keyboard order among its parent's controls; -1: none.
    int tab = -1;
    unsigned flags = 0;
    Glyph glyph;
    std::array<Handler, 2> handlers;
};

// Every control, in the order the window creates them: where siblings overlap, the later one
// lies above. A parent comes before its children.
std::span<const Control> windowLayout();

// The row of a control; nullptr when there is none of that name.
const Control* findControl(const char* name);

const char* kindName(Kind kind);
const char* eventName(Event event);

} // namespace layout
} // namespace lumetra
