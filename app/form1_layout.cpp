// The window built and wired from its layout table (app/layout.h).
#include "app/form1.h"

#include "app/layout.h"
#include "app/palette.h"

#include "platform/chart/chart.h"
#include "platform/widgets/check_box.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/combo_box.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/glyph.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"
#include "plot/view_range.h"

#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>

#include <algorithm>
#include <cstring>
#include <vector>

// The window icon, as an XPM array: Qt reads that directly, where reading a PNG file would
// first search, list and load the image format plugins.
#include "app/resources/lumetra.xpm"

namespace lumetra {

using layout::Control;
using layout::Kind;

namespace {

// The chart's own settings, as built; start-up then gives it the colour scheme.
void configureChart(platform::Chart& chart) {
    chart.setMargins(1, 3, 0, 0);
    chart.setBackColor(Qt::black);
    chart.setAllowZoom(true);
    chart.setAllowPanning(platform::Chart::Panning::Both);
    // The bottom and left axes are the two that show, so they alone get fonts and a grid; the
    // right and top ones are hidden further down.
    for (platform::ChartAxis* axis : {&chart.bottomAxis(), &chart.leftAxis()}) {
        axis->setLabelsFont(platform::pixelFont(QStringLiteral("Arial"), 11));
        axis->setLabelsFontColor(Qt::white);
        axis->setAxisPenVisible(false);
        axis->setGridVisible(true);
    }
    // FormCreate sets the ranges of both visible axes again once the settings are read.
    chart.bottomAxis().setMinMax(0, StartWindowMax);
    chart.bottomAxis().setIncrement(100);
    chart.bottomAxis().setLabelsSeparation(50);
    chart.bottomAxis().setAxisPenWidth(1);
    chart.leftAxis().setMinMax(0, 300);
    chart.leftAxis().setIncrement(10);
    chart.leftAxis().setAxisPenWidth(5);
    chart.rightAxis().setVisible(false);
    chart.rightAxis().setMinMax(0, 300);
    chart.topAxis().setVisible(false);
    chart.series().setSeriesColor(QColor(0x00, 0xFF, 0x00));
}

// The row's bit depth picks the image format: ZeroGlyph with 8 becomes an indexed image, SpinGlyph
// with 16 an RGB16 one, and other depths give 32 bits. The direction is a parameter and not read
// from the row, because a spin button needs an up and a down triangle from one glyph entry.
QImage glyph(const layout::Glyph& g, Qt::ArrowType direction) {
    const QImage::Format format = g.bitsPerPixel == 8    ? QImage::Format_Indexed8
                                  : g.bitsPerPixel == 16 ? QImage::Format_RGB16
                                                         : QImage::Format_RGB32;
    return platform::triangleGlyph(QSize(g.width, g.height), direction, format);
}

// Makes either kind of combo box from one row. A list-only box selects the row's text among its
// items, while an editable one just shows it, whether or not it is an item.
QComboBox* comboBox(const Control& c, QWidget* parent) {
    const bool listOnly = c.flags & layout::ListOnly;
    platform::ComboBox* box =
        listOnly ? new platform::DropDownList(parent) : new platform::ComboBox(parent);
    if (!listOnly) {
        // Editable as setEditable(true) makes it, but without building the drop-down list's
        // popup window, which setEditable() builds at once: the box builds it when the list
        // first opens.
        auto* edit = new QLineEdit(box);
        edit->setPalette(box->palette());
        box->setLineEdit(edit);
        // By default Qt appends what the user types and confirms with Enter to the list; here
        // typed text stays in the edit field only.
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    // The items stand in one string with bars between them: "115200|57600|9600|2400" gives four.
    // Empty parts are kept, so two bars in a row would add a blank item.
    box->addItems(QString::fromLatin1(c.items).split(QLatin1Char('|')));
    constexpr int itemHeight = 13;
    // Qt's item views take this hint instead of a size worked out from the font, so a row is 13
    // pixels high; the width of 0 asks for nothing. Only items present now receive it.
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, QSize(0, itemHeight), Qt::SizeHintRole);
    // findText() returns -1 for a text that is not among the items, which leaves nothing selected,
    // so a list-only row's text must match one of its items exactly. The items must therefore be
    // added first.
    if (listOnly)
        box->setCurrentIndex(box->findText(QString::fromLatin1(c.text)));
    else
        box->setEditText(QString::fromLatin1(c.text));
    return box;
}

platform::SpinEdit* spinEdit(const Control& c, QWidget* parent) {
    auto* edit = new platform::SpinEdit(parent);
    // The range goes in before the value, so that the value is set against the row's own limits:
    // 1096000 for SpinEdit1 lies within 500000 to 10000000. No handler of the form runs on these
    // calls, since bindEvents() connects them only after the whole window is built.
    edit->setRange(c.range.min, c.range.max);
    edit->setIncrement(c.range.step);
    edit->setValue(c.range.value);
    return edit;
}

platform::Label* label(const Control& c, QWidget* parent) {
    auto* l = new platform::Label(QString::fromLatin1(c.text), parent);
    // The flags are independent bits and may be combined: Label12 sets both FixedSize and
    // Transparent.
    if (c.flags & layout::FixedSize)
        l->setAutoSize(false);
    if (c.flags & layout::Transparent)
        l->setTransparent(true);
    if (c.flags & layout::RightJustified)
        l->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    return l;
}

QFrame* panel(QWidget* parent) {
    auto* p = new QFrame(parent);
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p->setLineWidth(1);
    // A child QFrame does not fill its background unless told to; without this the chart would
    // show through between the labels of Panel1.
    p->setAutoFillBackground(true);
    return p;
}

platform::TabbedNotebook* notebook(QWidget* parent) {
    auto* nb = new platform::TabbedNotebook(parent);
    // Tabs as wide as their texts, from the left: the "Settings" check box lies over the
    // right end of the tab row.
    nb->tabBar()->setExpanding(false);
    setTextColor(nb->tabBar(), parent->palette().color(QPalette::ButtonText));
    return nb;
}

// The widget of one row, with what its kind alone decides.
QWidget* createWidget(const Control& c, QWidget* parent) {
    const QString text = QString::fromLatin1(c.text);
    switch (c.kind) {
    case Kind::Button:
        return new QPushButton(text, parent);
    case Kind::Chart: {
        auto* chart = new platform::Chart(parent);
        configureChart(*chart);
        return chart;
    }
    case Kind::SpeedButton: {
        auto* b = new platform::SpeedButton(parent);
        b->setGlyph(glyph(c.glyph, c.glyph.direction));
        return b;
    }
    case Kind::Notebook:
        return notebook(parent);
    case Kind::CheckBox: {
        auto* box = new platform::CheckBox(text, parent);
        // setChecked() does not emit clicked(), the signal that Click handlers are connected to,
        // so a starting state never counts as a click.
        box->setChecked(c.flags & layout::Checked);
        return box;
    }
    case Kind::Label:
        return label(c, parent);
    case Kind::ComboBox:
        return comboBox(c, parent);
    case Kind::SpinEdit:
        return spinEdit(c, parent);
    case Kind::Shape: {
        auto* s = new platform::Shape(parent);
        if (c.flags & layout::Circle)
            s->setKind(platform::Shape::Kind::Circle);
        return s;
    }
    case Kind::SpinButton: {
        auto* b = new platform::SpinButton(parent);
        b->setUpGlyph(glyph(c.glyph, Qt::UpArrow));
        b->setDownGlyph(glyph(c.glyph, Qt::DownArrow));
        return b;
    }
    case Kind::Panel:
        return panel(parent);
    case Kind::Memo: {
        auto* memo = new platform::Memo(parent);
        // Memo1 starts with its row's text as a single line; FormCreate later loads demo.csv into
        // it.
        memo->lines().setLines({c.text});
        return memo;
    }
    case Kind::Edit:
    // A kind without a case of its own ends up here as a plain edit field, so a new kind needs a
    // case above.
    default:
        return new QLineEdit(parent);
    }
}

// The row's own colour, where its kind has one.
void setColor(const Control& c, QWidget* w) {
    // The row must have a colour, as it is dereferenced unchecked; finish() calls this only when
    // there is one.
    const QColor color = platform::toQColor(*c.color);
    if (auto* shape = qobject_cast<platform::Shape*>(w))
        shape->setBrushColor(color);
    else if (auto* chart = qobject_cast<platform::Chart*>(w))
        chart->setColor(color);
    else
        setWindowColor(w, color);
}

// Turns the rows of the layout table into live objects, in table order, and remembers each by name
// so that later rows can name it as their parent. It lives only for one build() call: its lists go
// with it, while the controls stay, owned by their Qt parents.
class Builder {
public:
    Builder(TForm1& form, const QFont& windowFont) : form_(form), windowFont_(windowFont) {}

    void build();

private:
    QObject* create(const Control& c, QWidget* parent);
    void finish(const Control& c, QWidget* w);
    QFont font(const layout::Font& f);
    QObject* made(const char* name) const;
    void appendTabOrder(const char* parent, QList<QWidget*>& order) const;

    TForm1& form_;
    QFont windowFont_;
    // The names are borrowed from the layout table, which lasts as long as the program, so no
    // copies are needed.
    std::vector<std::pair<const char*, QObject*>> made_;
    std::vector<std::pair<layout::Font, QFont>> fonts_;
};

// Works in three passes: create every object, choose the notebook's page, then chain the keyboard
// order. The last two need objects from the first.
void Builder::build() {
    // The form already exists, so it is entered by hand under the first row's name, and the loop
    // starts at the second row.
    made_.emplace_back(layout::windowLayout().front().name, &form_);
    for (const Control& c : layout::windowLayout().subspan(1)) {
        // A parent's row must come before the rows of its children, and the parent must be a
        // widget, since the cast is not checked.
        QObject* object = create(c, static_cast<QWidget*>(made(c.parent)));
        // bindEvents() finds the sender of each event by this name.
        object->setObjectName(QString::fromLatin1(c.name));
        if (c.store != nullptr)
            c.store(form_, object);
        made_.emplace_back(c.name, object);
    }
    // The page can be chosen only now, because the page rows follow the notebook's own row. The
    // row's range.value is the page index from 0, so 2 opens the third page.
    for (const Control& c : layout::windowLayout())
        if (c.kind == Kind::Notebook)
            static_cast<platform::TabbedNotebook*>(made(c.name))->setPageIndex(c.range.value);
    QList<QWidget*> order;
    appendTabOrder(layout::windowLayout().front().name, order);
    // Each pair of neighbours is linked, so the list A, B, C gives the links A to B and B to C. A
    // list with fewer than two entries makes no link.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Kinds that are not placed as ordinary widgets return early and so skip finish(): the rect, font,
// colours and flags of such a row are not applied here.
QObject* Builder::create(const Control& c, QWidget* parent) {
    switch (c.kind) {
    case Kind::Form:
        return &form_;
    case Kind::Timer: {
        auto* timer = new platform::Timer(parent);
        timer->setEnabled(false);
        return timer;
    }
    case Kind::ColorDialog:
        return new platform::ColorDialog(parent);
    // The parent of a page row must be a notebook, as the cast is unchecked. Pages are added in
    // table order, which fixes their indexes.
    case Kind::Page:
        return static_cast<platform::TabbedNotebook*>(parent)->addPage(QString::fromLatin1(c.text));
    default:
        break;
    }
    QWidget* w = createWidget(c, parent);
    finish(c, w);
    return w;
}

// What every kind shares: font, colours, place, visibility.
void Builder::finish(const Control& c, QWidget* w) {
    // A row without a font family sets no font. A notebook's font goes to its tabs through
    // setTabFont(), because Qt passes a font given by setFont() on to the child widgets.
    if (c.font.family != nullptr) {
        if (auto* nb = qobject_cast<platform::TabbedNotebook*>(w))
            nb->setTabFont(font(c.font));
        else
            w->setFont(font(c.font));
    }
    if (c.color)
        setColor(c, w);
    if (c.fontColor)
        setTextColor(w, platform::toQColor(*c.fontColor));
    if (auto* l = qobject_cast<platform::Label*>(w))
        l->setBounds(c.rect.left, c.rect.top, c.rect.width, c.rect.height);
    else
        w->setGeometry(c.rect.left, c.rect.top, c.rect.width, c.rect.height);
    // An explicit hide() makes Qt leave the widget hidden when its parent is shown later.
    if (c.flags & layout::Hidden)
        w->hide();
    // The chart and the swatches, which take no focus of their own, take it from Tab (and
    // Backtab) alone: a click leaves the focus, and so what the window shows, as it was.
    if (c.tab >= 0 && (c.kind == Kind::Chart || c.kind == Kind::Shape))
        w->setFocusPolicy(Qt::TabFocus);
}

// Each font is made once: finding its installed face is not free.
QFont Builder::font(const layout::Font& f) {
    for (const auto& [spec, made] : fonts_)
        if (spec.pixels == f.pixels && std::strcmp(spec.family, f.family) == 0)
            return made;
    // A font equal to the form's reuses the one already made: "MS Sans Serif" at 11 pixels returns
    // windowFont_, while "Arial" at 16 is made here once and then found in the list.
    const layout::Font& window = layout::windowLayout().front().font;
    QFont made = f.pixels == window.pixels && std::strcmp(f.family, window.family) == 0
                     ? windowFont_
                     : platform::pixelFont(QString::fromLatin1(f.family), f.pixels);
    fonts_.emplace_back(f, made);
    return made;
}

QObject* Builder::made(const char* name) const {
    for (const auto& [n, object] : made_)
        if (std::strcmp(n, name) == 0)
            return object;
    // qFatal() ends the program, so a row placed before its parent, or a misspelt parent name,
    // shows up at the first start.
    qFatal("layout: %s is used before it is made", name);
}

// The keyboard order: a parent's controls by their tab positions; the notebook's tab row in
// the notebook's place, followed by the controls of its pages, page by page (only those of
// the page shown take part). Hidden controls take no part.
void Builder::appendTabOrder(const char* parent, QList<QWidget*>& order) const {
    // Only direct children are collected. The recursion below enters notebook pages alone, so
    // Panel1, a child of Chart1, is not reached although its row has a tab position.
    std::vector<const Control*> rows;
    for (const Control& c : layout::windowLayout())
        if (c.parent != nullptr && std::strcmp(c.parent, parent) == 0 && c.tab >= 0 &&
            !(c.flags & layout::Hidden))
            rows.push_back(&c);
    // Rows with the same tab position keep their table order. For the form this gives StartButton,
    // Chart1, ClearButton, StopButton and so on, whatever order the rows stand in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Control* a, const Control* b) { return a->tab < b->tab; });
    for (const Control* c : rows) {
        if (c->kind != Kind::Notebook) {
            order << static_cast<QWidget*>(made(c->name));
            continue;
        }
        order << static_cast<platform::TabbedNotebook*>(made(c->name))->tabBar();
        for (const Control& page : layout::windowLayout())
            if (page.kind == Kind::Page && std::strcmp(page.parent, c->name) == 0)
                appendTabOrder(page.name, order);
    }
}

void bindEvent(TForm1& form, QObject* sender, const layout::Handler& h) {
    using layout::Event;
    using platform::guarded;
    // The handler pointer is copied, so the connection does not depend on h. Passing the form as
    // context to each connect() ends the connection with the form, which keeps the captured
    // reference valid.
    const auto notify = guarded([&form, sender, f = h.notify] { (form.*f)(sender); });
    switch (h.event) {
    case Event::None:
        return;
    // Push buttons, speed buttons and the check box all have Click rows, hence the cast to their
    // common Qt base. In every case here a sender of the wrong type casts to null, and connect()
    // then makes no connection and only logs a warning.
    case Event::Click:
        QObject::connect(qobject_cast<QAbstractButton*>(sender), &QAbstractButton::clicked, &form,
                         notify);
        return;
    case Event::Change:
        QObject::connect(qobject_cast<platform::SpinEdit*>(sender), &platform::SpinEdit::changed,
                         &form, notify);
        return;
    case Event::Timer:
        QObject::connect(qobject_cast<platform::Timer*>(sender), &platform::Timer::timeout, &form,
                         notify);
        return;
    case Event::UpClick:
        QObject::connect(qobject_cast<platform::SpinButton*>(sender),
                         &platform::SpinButton::upClick, &form, notify);
        return;
    case Event::DownClick:
        QObject::connect(qobject_cast<platform::SpinButton*>(sender),
                         &platform::SpinButton::downClick, &form, notify);
        return;
    case Event::DblClick:
        QObject::connect(qobject_cast<platform::Chart*>(sender), &platform::Chart::dblClick, &form,
                         notify);
        return;
    case Event::Scroll:
        QObject::connect(qobject_cast<platform::Chart*>(sender), &platform::Chart::scrolled, &form,
                         notify);
        return;
    case Event::DropDown:
        QObject::connect(qobject_cast<platform::ComboBox*>(sender), &platform::ComboBox::dropDown,
                         &form, notify);
        return;
    // This handler takes the button, the modifiers and separate coordinates, so it gets its own
    // lambda, which splits the point into X and Y.
    case Event::MouseUp:
        QObject::connect(qobject_cast<platform::Shape*>(sender), &platform::Shape::mouseUp, &form,
                         guarded([&form, sender, f = h.mouseUp](
                                     Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint pos) {
                             (form.*f)(sender, b, m, pos.x(), pos.y());
                         }));
        return;
    }
}

} // namespace

// Must run before bindEvents() and FormCreate(), which use the controls and members that it fills
// in.
void TForm1::createControls() {
    const Control& window = layout::windowLayout().front();
    setObjectName(QString::fromLatin1(window.name));
    setWindowTitle(QString::fromLatin1(window.text));
    // A single fixed border: the window can be minimised and closed, never resized or
    // maximised. Windows gives a window a sizing border unless it is told that its size is
    // fixed (X11 gets the fixed size from the size hints alone).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(window.rect.width, window.rect.height);
    setWindowIcon(QIcon(QPixmap(lumetra_xpm)));
    const QFont windowFont =
        platform::pixelFont(QString::fromLatin1(window.font.family), window.font.pixels);
    setFont(windowFont);
    // A named local, so that it lasts until the end of the function and covers the whole build; an
    // unnamed temporary would be gone before the next line.
    const platform::ApplicationFontScope controlsFont(windowFont);
    Builder(*this, windowFont).build();
    // The series belongs to the chart and has no row of its own. Chart1 is already set, as build()
    // stores each control in its member.
    Series1 = &Chart1->series();
}

// Walks the table a second time, when every control exists. findChild() searches all depths below
// the form but not the form itself, so a handler in the form's own row would find no sender.
void TForm1::bindEvents() {
    for (const Control& c : layout::windowLayout())
        for (const layout::Handler& h : c.handlers)
            if (h.event != layout::Event::None)
                bindEvent(*this, findChild<QObject*>(QString::fromLatin1(c.name)), h);
    // Not an event of the layout's table, which holds the designed window's.
    QObject::connect(Chart1, &platform::Chart::leftAxisDblClick, this,
                     platform::guarded([this] { Chart1LeftAxisDblClick(Chart1); }));
}

} // namespace lumetra
