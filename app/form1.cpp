#include "app/form1.h"

#include "app/palette.h"

#include "platform/chart/chart.h"
#include "platform/check_box.h"
#include "platform/color_dialog.h"
#include "platform/error.h"
#include "platform/error_box.h"
#include "platform/fonts.h"
#include "platform/ini_file.h"
#include "platform/label.h"
#include "platform/memo.h"
#include "platform/spin_edit.h"
#include "platform/timer.h"
#include "platform/widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringList>
#include <QTabBar>

#include <cmath>

namespace lumetra {

using platform::toQColor;

std::int64_t roundedAverage(std::int32_t sum, std::int32_t count) {
    if (count == 0)
        return 0;
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return static_cast<std::int64_t>(std::nearbyint(double(sum) / double(count)));
}

namespace {

constexpr int ClientWidth = 1016;
constexpr int ClientHeight = 712;

// Colours of the layout, before start-up applies the colour scheme.
const QColor Lime(0x00, 0xFF, 0x00);

template <class W> W* place(W* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
    return w;
}

platform::Label* label(QWidget* parent, const QString& text, int left, int top, int width,
                       int height) {
    auto* l = new platform::Label(text, parent);
    l->setBounds(left, top, width, height);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text, const QFont& font, int left, int top,
                    int width, int height) {
    auto* b = new QPushButton(text, parent);
    b->setFont(font);
    b->setGeometry(left, top, width, height);
    return b;
}

QComboBox* comboBox(QWidget* parent, const QStringList& items, const QString& text, int left,
                    int top) {
    auto* box = place(new QComboBox(parent), left, top, 65, 21);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    constexpr int itemHeight = 13;
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, QSize(0, itemHeight), Qt::SizeHintRole);
    box->setEditText(text);
    return box;
}

platform::SpinEdit* spinEdit(QWidget* parent, int left, int top, int width, int height,
                             std::int32_t min, std::int32_t max, std::int32_t step,
                             std::int32_t value) {
    auto* edit = place(new platform::SpinEdit(parent), left, top, width, height);
    edit->setRange(min, max);
    edit->setIncrement(step);
    edit->setValue(value);
    return edit;
}

// A text value is bytes. The box shows them as UTF-8 where they are, else as 8-bit text, and
// the close writes back the bytes that were read unless the text was changed: no byte of the
// file is lost to a conversion.
const char* const IniBytes = "iniBytes";

QString iniText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

void setIniText(QComboBox* box, const std::string& bytes) {
    const QByteArray read = QByteArray::fromStdString(bytes);
    box->setProperty(IniBytes, read);
    const QString text = iniText(read);
    // A text value stays whole, however long: the edit field would cut it at 32767.
    if (QLineEdit* edit = box->lineEdit(); edit && edit->maxLength() < text.size())
        edit->setMaxLength(int(text.size()));
    box->setEditText(text);
}

std::string iniBytes(const QComboBox* box) {
    const QByteArray read = box->property(IniBytes).toByteArray();
    const QString text = box->currentText();
    return (text == iniText(read) ? read : text.toUtf8()).toStdString();
}

} // namespace

TForm1::TForm1(QString programDir, QWidget* parent)
    : QWidget(parent), programDir_(programDir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                        : std::move(programDir)) {
    buildLayout();
    bindEvents();
    platform::guarded([this] { FormCreate(this); })();
}

TForm1::~TForm1() = default;

QString TForm1::settingsPath() const {
    return QDir(programDir_).absoluteFilePath(QStringLiteral("settings.ini"));
}

// Builds every control in the order the window creates them: where controls overlap, the later
// one lies above.
void TForm1::buildLayout() {
    const QFont windowFont = platform::pixelFont(QStringLiteral("MS Sans Serif"), 11);
    const QFont arial16 = platform::pixelFont(QStringLiteral("Arial"), 16);
    const QFont sans16 = platform::pixelFont(QStringLiteral("MS Sans Serif"), 16);
    const QFont value19 = platform::pixelFont(QStringLiteral("MS Sans Serif"), 19);

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Lumetra"));
    // A single fixed border: the window can be minimised and closed, never resized or
    // maximised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(windowFont);
    const platform::ApplicationFontScope controlsFont(windowFont);

    PTimer = new platform::Timer(this);
    PTimer->setEnabled(false);

    StartButton = button(this, QStringLiteral("Start"), arial16, 540, 619, 105, 87);

    // The chart is one column wider than the window: its last column is never seen.
    Chart1 = place(new platform::Chart(this), 0, 0, 1017, 610);
    Series1 = &Chart1->series();
    Chart1->setMargins(1, 3, 0, 0);
    Chart1->setBackColor(Qt::black);
    Chart1->setColor(Qt::black);
    Chart1->setAllowZoom(true);
    Chart1->setAllowPanning(platform::Chart::Panning::Both);
    for (platform::ChartAxis* axis : {&Chart1->bottomAxis(), &Chart1->leftAxis()}) {
        axis->setLabelsFont(platform::pixelFont(QStringLiteral("Arial"), 11));
        axis->setLabelsFontColor(Qt::white);
        axis->setAxisPenVisible(false);
        axis->setGridVisible(true);
    }
    Chart1->bottomAxis().setMinMax(0, 600);
    Chart1->bottomAxis().setIncrement(100);
    Chart1->bottomAxis().setLabelsSeparation(50);
    Chart1->bottomAxis().setAxisPenWidth(1);
    Chart1->leftAxis().setMinMax(0, 300);
    Chart1->leftAxis().setIncrement(10);
    Chart1->leftAxis().setAxisPenWidth(5);
    Chart1->rightAxis().setVisible(false);
    Chart1->rightAxis().setMinMax(0, 300);
    Chart1->topAxis().setVisible(false);
    Series1->setSeriesColor(Lime);

    ClearButton = button(this, QStringLiteral("Clear"), sans16, 652, 667, 105, 40);
    StopButton = button(this, QStringLiteral("Stop"), arial16, 652, 619, 105, 40);

    ZeroButton = place(new platform::SpeedButton(Chart1), 6, 587, 15, 15);
    ZeroButton->setGlyph(
        platform::triangleGlyph(QSize(14, 14), Qt::LeftArrow, QImage::Format_Indexed8));
    ImgButton = button(this, QStringLiteral("Save image"), arial16, 904, 619, 105, 87);
    EndButton = place(new platform::SpeedButton(Chart1), 995, 587, 15, 15);
    EndButton->setGlyph(
        platform::triangleGlyph(QSize(14, 14), Qt::RightArrow, QImage::Format_Indexed8));

    Edit2 = place(new QLineEdit(this), 376, 624, 121, 21);
    Edit3 = place(new QLineEdit(this), 376, 648, 121, 21);

    TabbedNotebook1 = place(new platform::TabbedNotebook(this), 8, 616, 313, 89);
    TabbedNotebook1->setTabFont(windowFont);
    // Tabs as wide as their texts, from the left: the "Settings" check box lies over the
    // right end of the tab row.
    TabbedNotebook1->tabBar()->setExpanding(false);
    setTextColor(TabbedNotebook1->tabBar(), palette().color(QPalette::ButtonText));
    QWidget* colorPage = TabbedNotebook1->addPage(QStringLiteral("Color"));
    QWidget* portPage = TabbedNotebook1->addPage(QStringLiteral("Port"));
    QWidget* otherPage = TabbedNotebook1->addPage(QStringLiteral("Other"));

    // Over the right end of the tab row, and hiding it there.
    CheckBoxSet = place(new platform::CheckBox(QStringLiteral("Settings"), this), 263, 616, 60, 17);
    CheckBoxSet->setChecked(true);

    // Page "Port".
    Label1 = label(portPage, QStringLiteral("Port"), 5, 9, 19, 13);
    PortBox = comboBox(portPage,
                       {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                        QStringLiteral("COM4"), QStringLiteral("COM5"), QStringLiteral("COM6"),
                        QStringLiteral("COM7"), QStringLiteral("COM8")},
                       QStringLiteral("COM1"), 53, 5);
    Label2 = label(portPage, QStringLiteral("Baudrate"), 5, 35, 43, 13);
    BitRateBox = comboBox(portPage,
                          {QStringLiteral("115200"), QStringLiteral("57600"),
                           QStringLiteral("9600"), QStringLiteral("2400")},
                          QStringLiteral("115200"), 53, 33);
    SpinEdit1 = spinEdit(portPage, 136, 5, 75, 22, 500000, 10000000, 100, 1096000);
    Edit1 = place(new QLineEdit(portPage), 136, 33, 75, 21);
    CalButtonTX = button(portPage, QStringLiteral("Calibrate"), windowFont, 224, 5, 75, 22);
    CalButtonRX = button(portPage, QStringLiteral("RX calibr."), windowFont, 224, 33, 75, 22);

    // Page "Color".
    PanelShape = place(new platform::Shape(colorPage), 39, 5, 36, 21);
    ColorDialog1 = new platform::ColorDialog(this);
    Label6 = label(colorPage, QStringLiteral("Panel"), 7, 9, 27, 13);
    GraphShape = place(new platform::Shape(colorPage), 201, 5, 36, 21);
    Label7 = label(colorPage, QStringLiteral("Graph"), 168, 9, 29, 13);

    SpinButton1 = place(new platform::SpinButton(Chart1), 44, 0, 20, 19);
    SpinButton1->setUpGlyph(
        platform::triangleGlyph(QSize(9, 6), Qt::UpArrow, QImage::Format_RGB16));
    SpinButton1->setDownGlyph(
        platform::triangleGlyph(QSize(9, 6), Qt::DownArrow, QImage::Format_RGB16));

    GridShape = place(new platform::Shape(colorPage), 39, 33, 36, 21);
    Label8 = label(colorPage, QStringLiteral("Grid"), 15, 36, 19, 13);
    ValuesShape = place(new platform::Shape(colorPage), 120, 5, 36, 21);
    Label9 = label(colorPage, QStringLiteral("Values"), 84, 9, 32, 13);
    OSDShape = place(new platform::Shape(colorPage), 120, 33, 36, 21);
    Label10 = label(colorPage, QStringLiteral("OSD"), 94, 36, 23, 13);

    SaveDataButton = button(this, QStringLiteral("Save data"), arial16, 792, 619, 105, 40);
    LoadDataButton = button(this, QStringLiteral("Load data"), sans16, 792, 667, 105, 40);
    DefSetButton = button(colorPage, QStringLiteral("Default"), windowFont, 248, 5, 51, 50);

    // Page "Other".
    TimerEdit = spinEdit(otherPage, 71, 5, 65, 22, 100, 10000, 100, 100);
    PCheckBox = place(new platform::CheckBox(QStringLiteral("Timer,mS"), otherPage), 6, 8, 65, 17);
    PCheckBox->setChecked(true);
    Label11 = label(otherPage, QStringLiteral("Shift"), 44, 37, 21, 13);
    ShiftSpinEdit = spinEdit(otherPage, 71, 33, 65, 22, -10000, 10000, 1, 0);
    TabbedNotebook1->setPageIndex(2);

    // The value strip across the top of the chart. It starts 14 rows above the chart and runs
    // 20 columns past its right edge, so of its raised bevel only the left and bottom edges
    // show; it lies over the last two columns of SpinButton1.
    Panel1 = place(new QFrame(Chart1), 62, -14, 975, 33);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    Panel1->setFont(windowFont);
    setWindowColor(Panel1, Qt::black);
    setTextColor(Panel1, Qt::white);

    RXShape = place(new platform::Shape(Panel1), 896, 18, 10, 10);
    RXShape->setKind(platform::Shape::Kind::Circle);
    RXShape->setBrushColor(Lime);

    // Right-justified and sized to their texts: they grow to the left. They fill their
    // rectangles with the panel's colour, which they take from it.
    auto valueLabel = [&](const QString& text, int left, int width) {
        auto* l = new platform::Label(text, Panel1);
        l->setFont(value19);
        l->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        setTextColor(l, Lime);
        l->setBounds(left, 11, width, 24);
        return l;
    };
    PLabel = valueLabel(QStringLiteral("0"), 938, 10);
    // Its first row of pixels alone lies inside the panel.
    Label12 = new platform::Label(QString(), Panel1);
    Label12->setAutoSize(false);
    Label12->setTransparent(true);
    Label12->setGeometry(2, 32, 952, 13);
    setWindowColor(Label12, Qt::black);
    maxLabel = valueLabel(QStringLiteral("max: 0"), 734, 56);
    avgLabel = valueLabel(QStringLiteral("avg: 0"), 576, 50);
    minLabel = valueLabel(QStringLiteral("min: 0"), 411, 51);

    Memo1 = place(new platform::Memo(this), 456, 616, 73, 89);
    Memo1->lines().setLines({"Memo1"});
    Memo1->hide();

    // The keyboard order: the window's own controls in their order, the notebook's tab row in
    // the notebook's place followed by the controls of its pages, each page in its order (only
    // those of the page shown take part).
    const QList<QWidget*> windowHead = {
        StartButton, Chart1, ClearButton, StopButton,
        ImgButton,   Edit2,  Edit3,       TabbedNotebook1->tabBar()};
    const QList<QWidget*> colorPageOrder = {DefSetButton};
    const QList<QWidget*> portPageOrder = {PortBox, BitRateBox,  SpinEdit1,
                                           Edit1,   CalButtonTX, CalButtonRX};
    const QList<QWidget*> otherPageOrder = {TimerEdit, PCheckBox, ShiftSpinEdit};
    const QList<QWidget*> windowTail = {CheckBoxSet, SaveDataButton, LoadDataButton};
    const QList<QWidget*> order =
        windowHead + colorPageOrder + portPageOrder + otherPageOrder + windowTail;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::bindEvents() {
    using platform::guarded;
    auto click = [this](auto* sender, void (TForm1::*handler)(QObject*)) {
        return guarded([this, sender, handler] { (this->*handler)(sender); });
    };
    connect(StartButton, &QPushButton::clicked, this,
            click(StartButton, &TForm1::StartButtonClick));
    connect(StopButton, &QPushButton::clicked, this, click(StopButton, &TForm1::StopButtonClick));
    connect(ClearButton, &QPushButton::clicked, this,
            click(ClearButton, &TForm1::ClearButtonClick));
    connect(PTimer, &platform::Timer::timeout, this, click(PTimer, &TForm1::PTimerTimer));
    connect(TimerEdit, &platform::SpinEdit::changed, this,
            click(TimerEdit, &TForm1::TimerEditChange));
    connect(ShiftSpinEdit, &platform::SpinEdit::changed, this,
            click(ShiftSpinEdit, &TForm1::ShiftSpinEditChange));
    connect(CheckBoxSet, &QCheckBox::clicked, this, click(CheckBoxSet, &TForm1::CheckBoxSetClick));
    connect(CalButtonTX, &QPushButton::clicked, this,
            click(CalButtonTX, &TForm1::CalButtonTXClick));
    connect(CalButtonRX, &QPushButton::clicked, this,
            click(CalButtonRX, &TForm1::CalButtonRXClick));
    connect(ZeroButton, &QAbstractButton::clicked, this,
            click(ZeroButton, &TForm1::ZeroButtonClick));
    connect(EndButton, &QAbstractButton::clicked, this, click(EndButton, &TForm1::EndButtonClick));
    connect(SpinButton1, &platform::SpinButton::upClick, this,
            click(SpinButton1, &TForm1::SpinButton1UpClick));
    connect(SpinButton1, &platform::SpinButton::downClick, this,
            click(SpinButton1, &TForm1::SpinButton1DownClick));
    connect(Chart1, &platform::Chart::dblClick, this, click(Chart1, &TForm1::Chart1DblClick));
    connect(Chart1, &platform::Chart::scrolled, this, click(Chart1, &TForm1::Chart1Scroll));
    connect(DefSetButton, &QPushButton::clicked, this,
            click(DefSetButton, &TForm1::DefSetButtonClick));
    connect(SaveDataButton, &QPushButton::clicked, this,
            click(SaveDataButton, &TForm1::SaveDataButtonClick));
    connect(LoadDataButton, &QPushButton::clicked, this,
            click(LoadDataButton, &TForm1::LoadDataButtonClick));
    connect(ImgButton, &QPushButton::clicked, this, click(ImgButton, &TForm1::ImgButtonClick));

    using MouseUp = void (TForm1::*)(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int);
    auto mouseUp = [this](platform::Shape* shape, MouseUp handler) {
        connect(
            shape, &platform::Shape::mouseUp, this,
            guarded([this, shape, handler](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint pos) {
                (this->*handler)(shape, b, m, pos.x(), pos.y());
            }));
    };
    mouseUp(PanelShape, &TForm1::PanelShapeMouseUp);
    mouseUp(GraphShape, &TForm1::GraphShapeMouseUp);
    mouseUp(GridShape, &TForm1::GridShapeMouseUp);
    mouseUp(ValuesShape, &TForm1::ValuesShapeMouseUp);
    mouseUp(OSDShape, &TForm1::OSDShapeMouseUp);
}

void TForm1::FormCreate(QObject*) {
    PTimer->setEnabled(false);
    State.RxBlink = false;
    State.RxFlag = false;
    State.ViewToggle = false;
    RXShape->hide();
    LoadSettings();
    SetDefaultColors();
    Chart1->bottomAxis().setMaximum(600);
    try {
        Chart1->leftAxis().setMaximum(State.YMax);
    } catch (const platform::Exception& e) {
        // A negative YMax from a hand-edited file: report it, and still make the window usable
        // with its statistics reset and its playback list loaded.
        platform::showError(QString::fromUtf8(e.what()));
    }
    State.ShiftValue = ShiftSpinEdit->value();
    State.RxCount = 0;
    State.SampleNo = 0;
    State.CurValue = 0;
    State.RxSum = 0;
    State.MinValue = 10000;
    State.MaxValue = 0;
    State.ValueSum = 0;
    Memo1->loadFromFile(QStringLiteral("demo.csv"));
}

void TForm1::LoadSettings() {
    const platform::IniFile ini(settingsPath());
    const int top = ini.readInteger("FORM", "top", 0);
    move(x(), top);
    const int left = ini.readInteger("FORM", "left", 0);
    move(left, y());
    setIniText(PortBox, ini.readString("PORT", "port", "COM1"));
    setIniText(BitRateBox, ini.readString("PORT", "baudrate", "115200"));
    SpinEdit1->setValue(ini.readInteger("PORT", "calibrate", 1096000));
    State.PanelColor = ini.readInteger("COLOR", "panel", DefaultPanelColor);
    State.GraphColor = ini.readInteger("COLOR", "graph", DefaultGraphColor);
    State.GridColor = ini.readInteger("COLOR", "grid", DefaultGridColor);
    State.ValuesColor = ini.readInteger("COLOR", "values", DefaultValuesColor);
    State.OSDColor = ini.readInteger("COLOR", "OSD", DefaultOSDColor);
    State.YMax = ini.readInteger("GRAPH", "YMax", 300);
    TimerEdit->setValue(ini.readInteger("GRAPH", "mS", 100));
    ShiftSpinEdit->setValue(ini.readInteger("GRAPH", "shift", 0));
}

void TForm1::SaveSettings() {
    // One locked step: another instance closing at the same moment writes its thirteen keys
    // before or after these, never between them.
    const platform::IniFile file(settingsPath());
    platform::IniFile::Transaction ini(file);
    ini.writeInteger("FORM", "top", y());
    ini.writeInteger("FORM", "left", x());
    ini.writeString("PORT", "port", iniBytes(PortBox));
    ini.writeString("PORT", "baudrate", iniBytes(BitRateBox));
    ini.writeInteger("PORT", "calibrate", SpinEdit1->value());
    ini.writeInteger("COLOR", "panel", State.PanelColor);
    ini.writeInteger("COLOR", "graph", State.GraphColor);
    ini.writeInteger("COLOR", "grid", State.GridColor);
    ini.writeInteger("COLOR", "values", State.ValuesColor);
    ini.writeInteger("COLOR", "OSD", State.OSDColor);
    ini.writeInteger("GRAPH", "YMax", State.YMax);
    ini.writeInteger("GRAPH", "mS", TimerEdit->value());
    ini.writeInteger("GRAPH", "shift", ShiftSpinEdit->value());
    ini.commit();
}

void TForm1::SetDefaultColors() {
    PanelShape->setBrushColor(toQColor(State.PanelColor));
    GraphShape->setBrushColor(toQColor(State.GraphColor));
    GridShape->setBrushColor(toQColor(State.GridColor));
    ValuesShape->setBrushColor(toQColor(State.ValuesColor));
    OSDShape->setBrushColor(toQColor(State.OSDColor));

    const QColor panel = toQColor(State.PanelColor);
    Chart1->setBackColor(panel);
    setWindowColor(Panel1, panel);
    setWindowColor(Label12, panel);
    Chart1->setColor(panel);
    Chart1->leftAxis().setAxisPenColor(panel);
    Chart1->topAxis().setAxisPenColor(panel);
    Chart1->bottomAxis().setAxisPenColor(panel);

    Series1->setSeriesColor(toQColor(State.GraphColor));

    Chart1->leftAxis().setGridPenColor(toQColor(State.GridColor));
    Chart1->bottomAxis().setGridPenColor(toQColor(State.GridColor));

    Chart1->leftAxis().setLabelsFontColor(toQColor(State.ValuesColor));
    Chart1->bottomAxis().setLabelsFontColor(toQColor(State.ValuesColor));

    const QColor osd = toQColor(State.OSDColor);
    RXShape->setBrushColor(osd);
    setTextColor(maxLabel, osd);
    setTextColor(avgLabel, osd);
    setTextColor(minLabel, osd);
    setTextColor(PLabel, osd);
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) {
    (void)CanClose; // the program itself never refuses to close
    PTimer->setEnabled(false);
    SaveSettings();
}

bool TForm1::queryClose() {
    bool canClose = true;
    try {
        FormCloseQuery(this, canClose);
    } catch (...) {
        // A failed settings write abandons the close; the message says why.
        platform::reportException(std::current_exception());
        return false;
    }
    return canClose;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (queryClose())
        event->accept();
    else
        event->ignore();
}

} // namespace lumetra
