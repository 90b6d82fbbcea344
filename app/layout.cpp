/*
 * Describes the whole window as one constant table, a row for each control, with its kind, parent,
 * place, look, tab position and handlers. The form's builder walks the rows in order, so the form
 * comes first and a parent stands above its children. A row also carries a small function that
 * puts the finished object into the matching member of TForm1, so the builder needs no knowledge
 * of single controls. The functions at the end give read access to the table and turn kinds and
 * events into text. Nothing here changes at run time, so the table can be read at any moment and
 * its pointers stay valid.
 */
#include "app/layout.h"

#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/widgets/check_box.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <type_traits>

namespace lumetra::layout {

namespace {

// The members of TForm1 have many different pointer types, while a table row can hold only one
// type of function pointer. Each instance of this template has the same signature and knows its
// own member: store<&TForm1::PTimer> casts the object to platform::Timer* and assigns it to
// form.PTimer.
template <auto Member> void store(TForm1& form, QObject* object) {
    using Pointer = std::remove_reference_t<decltype(form.*Member)>;
    // The cast is not checked at run time, so the kind of a row must create the member's type or
    // one derived from it; PortBox, for example, is declared as a QComboBox* and receives a
    // platform::ComboBox. A static_cast from QObject needs the complete class, which is why the
    // headers of all these widgets are included above.
    form.*Member = static_cast<Pointer>(object);
}

// The name of a control and the member that holds it, written once.
#define LUMETRA_CONTROL(member) .name = #member, .store = &store<&TForm1::member>
// An event and the handler it calls, by name.
#define LUMETRA_ON(event, handler) Handler(Event::event, #handler, &TForm1::handler)

// The form's own font. The builder compares the font of each row with it by family and pixel size
// and reuses the one font object on a match, so rows that name WindowFont cost nothing extra. The
// sizes are in pixels, as the rectangles are, which keeps texts and places in proportion to each
// other.
constexpr Font WindowFont{"MS Sans Serif", 11};
// Used by the large buttons, except "Clear" and "Load data", which take the other family at the
// same size.
constexpr Font Arial16{"Arial", 16};
constexpr Font SansSerif16{"MS Sans Serif", 16};
// The larger font of the four readings in the value strip: the current value, max, avg and min.
constexpr Font ValueFont{"MS Sans Serif", 19};

// These three colours read the same whether red or blue is the lowest byte. Any other colour added
// here must follow the byte order of TColor, which platform::toQColor() turns into a Qt colour.
constexpr platform::TColor Black = 0x000000;
constexpr platform::TColor White = 0xFFFFFF;
constexpr platform::TColor Lime = 0x00FF00;

// A page fills the notebook's client area, below the tab row.
constexpr Rect PageRect{platform::TabbedNotebook::clientLeft, platform::TabbedNotebook::clientTop,
                        313 - 2 * platform::TabbedNotebook::clientMargin,
                        89 - platform::TabbedNotebook::clientTop -
                            platform::TabbedNotebook::clientMargin};

// The fields are width, height, bits per pixel and direction: a triangle glyph of 14 by 14 pixels
// at 8 bits, pointing left, for a button of 15 by 15.
constexpr Glyph ZeroGlyph{14, 14, 8, Qt::LeftArrow};
constexpr Glyph EndGlyph{14, 14, 8, Qt::RightArrow};
// It has no direction of its own, because one entry serves both halves of the spin button: the
// builder asks for an up and a down triangle of this size. With 16 bits per pixel it becomes an
// RGB16 image, unlike the two above.
constexpr Glyph SpinGlyph{9, 6, 16, Qt::NoArrow};

// Each row names only what it sets; every other field keeps its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
constexpr Control Table[] = {
    {.name = "Form1", .kind = Kind::Form, .rect = {0, 0, 1016, 712}, .text = "Lumetra",
     .font = WindowFont},
    {LUMETRA_CONTROL(PTimer), .kind = Kind::Timer, .parent = "Form1",
     .handlers = {LUMETRA_ON(Timer, PTimerTimer)}},
    {LUMETRA_CONTROL(StartButton), .kind = Kind::Button, .parent = "Form1",
     .rect = {540, 619, 105, 87}, .text = "Start", .font = Arial16, .tab = 0,
     .handlers = {LUMETRA_ON(Click, StartButtonClick)}},
    // One column wider than the window: its last column is never seen.
    {LUMETRA_CONTROL(Chart1), .kind = Kind::Chart, .parent = "Form1", .rect = {0, 0, 1017, 610},
     .color = Black, .tab = 1,
     .handlers = {LUMETRA_ON(DblClick, Chart1DblClick), LUMETRA_ON(Scroll, Chart1Scroll)}},
    {LUMETRA_CONTROL(ClearButton), .kind = Kind::Button, .parent = "Form1",
     .rect = {652, 667, 105, 40}, .text = "Clear", .font = SansSerif16, .tab = 2,
     .handlers = {LUMETRA_ON(Click, ClearButtonClick)}},
    {LUMETRA_CONTROL(StopButton), .kind = Kind::Button, .parent = "Form1",
     .rect = {652, 619, 105, 40}, .text = "Stop", .font = Arial16, .tab = 3,
     .handlers = {LUMETRA_ON(Click, StopButtonClick)}},
    {LUMETRA_CONTROL(ZeroButton), .kind = Kind::SpeedButton, .parent = "Chart1",
     .rect = {6, 587, 15, 15}, .glyph = ZeroGlyph,
     .handlers = {LUMETRA_ON(Click, ZeroButtonClick)}},
    {LUMETRA_CONTROL(ImgButton), .kind = Kind::Button, .parent = "Form1",
     .rect = {904, 619, 105, 87}, .text = "Save image", .font = Arial16, .tab = 4,
     .handlers = {LUMETRA_ON(Click, ImgButtonClick)}},
    {LUMETRA_CONTROL(EndButton), .kind = Kind::SpeedButton, .parent = "Chart1",
     .rect = {995, 587, 15, 15}, .glyph = EndGlyph,
     .handlers = {LUMETRA_ON(Click, EndButtonClick)}},
    {LUMETRA_CONTROL(Edit2), .kind = Kind::Edit, .parent = "Form1", .rect = {376, 624, 121, 21},
     .tab = 5},
    {LUMETRA_CONTROL(Edit3), .kind = Kind::Edit, .parent = "Form1", .rect = {376, 648, 121, 21},
     .tab = 6},
    // Opens on its third page, "Other".
    {LUMETRA_CONTROL(TabbedNotebook1), .kind = Kind::Notebook, .parent = "Form1",
     .rect = {8, 616, 313, 89}, .font = WindowFont, .range = {.value = 2}, .tab = 7},
    {.name = "Color", .kind = Kind::Page, .parent = "TabbedNotebook1", .rect = PageRect,
     .text = "Color"},
    {.name = "Port", .kind = Kind::Page, .parent = "TabbedNotebook1", .rect = PageRect,
     .text = "Port"},
    {.name = "Other", .kind = Kind::Page, .parent = "TabbedNotebook1", .rect = PageRect,
     .text = "Other"},
    // Over the right end of the notebook's tab row, and hiding it there.
    {LUMETRA_CONTROL(CheckBoxSet), .kind = Kind::CheckBox, .parent = "Form1",
     .rect = {263, 616, 60, 17}, .text = "Settings", .tab = 8, .flags = Checked,
     .handlers = {LUMETRA_ON(Click, CheckBoxSetClick)}},

    {LUMETRA_CONTROL(Label1), .kind = Kind::Label, .parent = "Port", .rect = {5, 9, 19, 13},
     .text = "Port"},
    {LUMETRA_CONTROL(PortBox), .kind = Kind::ComboBox, .parent = "Port", .rect = {53, 5, 65, 21},
     .text = "COM1", .items = "COM1|COM2|COM3|COM4|COM5|COM6|COM7|COM8", .tab = 0,
     .handlers = {LUMETRA_ON(DropDown, PortBoxDropDown)}},
    {LUMETRA_CONTROL(Label2), .kind = Kind::Label, .parent = "Port", .rect = {5, 35, 43, 13},
     .text = "Baudrate"},
    {LUMETRA_CONTROL(BitRateBox), .kind = Kind::ComboBox, .parent = "Port",
     .rect = {53, 33, 65, 21}, .text = "115200", .items = "115200|57600|9600|2400", .tab = 1},
    {LUMETRA_CONTROL(SpinEdit1), .kind = Kind::SpinEdit, .parent = "Port",
     .rect = {136, 5, 75, 22}, .range = {500000, 10000000, 100, 1096000}, .tab = 2},
    {LUMETRA_CONTROL(Edit1), .kind = Kind::Edit, .parent = "Port", .rect = {136, 33, 75, 21},
     .tab = 3},
    {LUMETRA_CONTROL(CalButtonTX), .kind = Kind::Button, .parent = "Port",
     .rect = {224, 5, 75, 22}, .text = "Calibrate", .tab = 4,
     .handlers = {LUMETRA_ON(Click, CalButtonTXClick)}},
    {LUMETRA_CONTROL(CalButtonRX), .kind = Kind::Button, .parent = "Port",
     .rect = {224, 33, 75, 22}, .text = "RX calibr.", .tab = 5,
     .handlers = {LUMETRA_ON(Click, CalButtonRXClick)}},

    {LUMETRA_CONTROL(PanelShape), .kind = Kind::Shape, .parent = "Color",
     .rect = {39, 5, 36, 21}, .tab = 1, .handlers = {LUMETRA_ON(MouseUp, PanelShapeMouseUp)}},
    {LUMETRA_CONTROL(ColorDialog1), .kind = Kind::ColorDialog, .parent = "Form1"},
    {LUMETRA_CONTROL(Label6), .kind = Kind::Label, .parent = "Color", .rect = {7, 9, 27, 13},
     .text = "Panel"},
    {LUMETRA_CONTROL(GraphShape), .kind = Kind::Shape, .parent = "Color",
     .rect = {201, 5, 36, 21}, .tab = 3, .handlers = {LUMETRA_ON(MouseUp, GraphShapeMouseUp)}},
    {LUMETRA_CONTROL(Label7), .kind = Kind::Label, .parent = "Color", .rect = {168, 9, 29, 13},
     .text = "Graph"},
    {LUMETRA_CONTROL(SpinButton1), .kind = Kind::SpinButton, .parent = "Chart1",
     .rect = {44, 0, 20, 19}, .glyph = SpinGlyph,
     .handlers = {LUMETRA_ON(UpClick, SpinButton1UpClick),
                  LUMETRA_ON(DownClick, SpinButton1DownClick)}},
    {LUMETRA_CONTROL(GridShape), .kind = Kind::Shape, .parent = "Color",
     .rect = {39, 33, 36, 21}, .tab = 4, .handlers = {LUMETRA_ON(MouseUp, GridShapeMouseUp)}},
    {LUMETRA_CONTROL(Label8), .kind = Kind::Label, .parent = "Color", .rect = {15, 36, 19, 13},
     .text = "Grid"},
    {LUMETRA_CONTROL(ValuesShape), .kind = Kind::Shape, .parent = "Color",
     .rect = {120, 5, 36, 21}, .tab = 2, .handlers = {LUMETRA_ON(MouseUp, ValuesShapeMouseUp)}},
    {LUMETRA_CONTROL(Label9), .kind = Kind::Label, .parent = "Color", .rect = {84, 9, 32, 13},
     .text = "Values"},
    {LUMETRA_CONTROL(OSDShape), .kind = Kind::Shape, .parent = "Color",
     .rect = {120, 33, 36, 21}, .tab = 5, .handlers = {LUMETRA_ON(MouseUp, OSDShapeMouseUp)}},
    {LUMETRA_CONTROL(Label10), .kind = Kind::Label, .parent = "Color", .rect = {94, 36, 23, 13},
     .text = "OSD"},

    {LUMETRA_CONTROL(SaveDataButton), .kind = Kind::Button, .parent = "Form1",
     .rect = {792, 619, 105, 40}, .text = "Save data", .font = Arial16, .tab = 9,
     .handlers = {LUMETRA_ON(Click, SaveDataButtonClick)}},
    {LUMETRA_CONTROL(LoadDataButton), .kind = Kind::Button, .parent = "Form1",
     .rect = {792, 667, 105, 40}, .text = "Load data", .font = SansSerif16, .tab = 10,
     .handlers = {LUMETRA_ON(Click, LoadDataButtonClick)}},
    {LUMETRA_CONTROL(DefSetButton), .kind = Kind::Button, .parent = "Color",
     .rect = {248, 5, 51, 50}, .text = "Default", .tab = 0,
     .handlers = {LUMETRA_ON(Click, DefSetButtonClick)}},

    {LUMETRA_CONTROL(TimerEdit), .kind = Kind::SpinEdit, .parent = "Other",
     .rect = {71, 5, 65, 22}, .range = {100, 10000, 100, 100}, .tab = 0,
     .handlers = {LUMETRA_ON(Change, TimerEditChange)}},
    // The caption of TimerEdit.
    {LUMETRA_CONTROL(PCheckBox), .kind = Kind::CheckBox, .parent = "Other",
     .rect = {6, 8, 65, 17}, .text = "Timer,mS", .tab = 1, .flags = Checked},
    {LUMETRA_CONTROL(Label11), .kind = Kind::Label, .parent = "Other", .rect = {44, 37, 21, 13},
     .text = "Shift"},
    {LUMETRA_CONTROL(ShiftSpinEdit), .kind = Kind::SpinEdit, .parent = "Other",
     .rect = {71, 33, 65, 22}, .range = {-10000, 10000, 1, 0}, .tab = 2,
     .handlers = {LUMETRA_ON(Change, ShiftSpinEditChange)}},
    // Where a run's readings come from: the playback list, or a port read in one of two
    // framings, a mean per period or every value. Beside TimerEdit, in the top row of the
    // combo boxes on the "Port" page; wide enough for its longest item.
    {LUMETRA_CONTROL(InputBox), .kind = Kind::ComboBox, .parent = "Other",
     .rect = {145, 5, 150, 21}, .text = "demo.csv",
     .items = "demo.csv|port, 16-bit|port, text|port, 16-bit, every value|port, text, every value",
     .tab = 3, .flags = ListOnly},

    // The value strip across the top of the chart. It starts 14 rows above the chart and runs
    // 20 columns past its right edge, so of its raised bevel only the left and bottom edges
    // show; it lies over the last two columns of SpinButton1.
    {LUMETRA_CONTROL(Panel1), .kind = Kind::Panel, .parent = "Chart1",
     .rect = {62, -14, 975, 33}, .font = WindowFont, .color = Black, .fontColor = White,
     .tab = 1},
    {LUMETRA_CONTROL(RXShape), .kind = Kind::Shape, .parent = "Panel1", .rect = {896, 18, 10, 10},
     .color = Lime, .flags = Circle},
    // The value labels are sized to their texts and grow to the left; they fill their
    // rectangles with the panel's colour, which they take from it.
    {LUMETRA_CONTROL(PLabel), .kind = Kind::Label, .parent = "Panel1", .rect = {938, 11, 10, 24},
     .text = "0", .font = ValueFont, .fontColor = Lime, .flags = RightJustified},
    // Its first row of pixels alone lies inside the panel.
    {LUMETRA_CONTROL(Label12), .kind = Kind::Label, .parent = "Panel1", .rect = {2, 32, 952, 13},
     .text = "", .color = Black, .flags = FixedSize | Transparent},
    {LUMETRA_CONTROL(maxLabel), .kind = Kind::Label, .parent = "Panel1",
     .rect = {734, 11, 56, 24}, .text = "max: 0", .font = ValueFont, .fontColor = Lime,
     .flags = RightJustified},
    {LUMETRA_CONTROL(avgLabel), .kind = Kind::Label, .parent = "Panel1",
     .rect = {576, 11, 50, 24}, .text = "avg: 0", .font = ValueFont, .fontColor = Lime,
     .flags = RightJustified},
    {LUMETRA_CONTROL(minLabel), .kind = Kind::Label, .parent = "Panel1",
     .rect = {411, 11, 51, 24}, .text = "min: 0", .font = ValueFont, .fontColor = Lime,
     .flags = RightJustified},

    // The playback list.
    {LUMETRA_CONTROL(Memo1), .kind = Kind::Memo, .parent = "Form1", .rect = {456, 616, 73, 89},
     .text = "Memo1", .tab = 11, .flags = Hidden},
};
// clang-format on
#pragma GCC diagnostic pop

#undef LUMETRA_CONTROL
#undef LUMETRA_ON

} // namespace

// The only way to the whole table from outside, as the table itself is local to this file. Callers
// rely on the first row being the form: createControls() takes the window's title, size and font
// from front(), and the builder skips that row with subspan(1). The span points at static data, so
// it and the addresses of its rows may be kept for as long as the program runs.
std::span<const Control> windowLayout() {
    return Table;
}

// Compares control names and not the texts shown: "Port" finds the notebook page, neither Label1,
// whose text is also "Port", nor PortBox. The match is exact, including case, and the name passed
// in must not be null.
const Control* findControl(const char* name) {
    // Every row sets its name, so the comparison never meets a null on the table's side. The first
    // match wins, which is why names must be unique; the member names used for most rows ensure
    // that among themselves, but the form and the pages are named by hand.
    for (const Control& c : Table)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    // An unknown name is an ordinary result here, so callers must test for null. The builder's own
    // lookup, made(), instead ends the program.
    return nullptr;
}

// The value of the kind is the index into the list, so the texts must stand in the order in which
// Kind declares its enumerators. A kind added in the middle needs its text at the same position,
// or every later kind gets its neighbour's name.
const char* kindName(Kind kind) {
    constexpr const char* names[] = {"Form",     "Timer",    "Button", "Chart",       "SpeedButton",
                                     "Edit",     "Notebook", "Page",   "CheckBox",    "Label",
                                     "ComboBox", "SpinEdit", "Shape",  "ColorDialog", "SpinButton",
                                     "Panel",    "Memo"};
    // There is no range check: the value must be one of the 17 listed, counted from 0, so that 3
    // gives "Chart". The result points to a string literal, which outlives the call and must not
    // be freed.
    return names[int(kind)];
}

// Works like kindName(), with the same duty to keep the texts in the order of the enumerators. The
// order of the cases in bindEvent() is no guide to it: there DropDown comes before MouseUp, here
// after it.
const char* eventName(Event event) {
    // The first entry is an empty text and not a null pointer, so the result can be printed or
    // compared without a test.
    constexpr const char* names[] = {"",          "OnClick",     "OnChange",   "OnTimer",
                                     "OnUpClick", "OnDownClick", "OnDblClick", "OnScroll",
                                     "OnMouseUp", "OnDropDown"};
    // The value must lie within the ten entries, 0 to 9; 1 gives "OnClick" and 9 "OnDropDown".
    return names[int(event)];
}

} // namespace lumetra::layout
