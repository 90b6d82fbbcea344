#include "app/form1.h"

#include "app/assistive.h"

#include "platform/chart/chart.h"
#include "platform/io/error.h"
#include "platform/io/ini_file.h"
#include "platform/serial/port_reader.h"
#include "platform/sys/system.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"
#include "platform/widgets/window_place.h"
#include "plot/chart_view.h"
#include "plot/view_range.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>

namespace lumetra {

namespace {

// A text value is bytes, shown as text in the file's code page. The close writes back the
// bytes that were read unless the text was changed, and changed text in the file's code page:
// no byte of the file is lost to a conversion, and the file keeps one encoding.
const char* const IniBytes = "iniBytes";
const char* const IniShown = "iniShown";

void setIniText(QComboBox* box, const platform::IniFile& ini, std::string_view key,
                const char* defaultValue) {
    box->setProperty(IniBytes,
                     QByteArray::fromStdString(ini.readString("PORT", key, defaultValue)));
    const QString text = ini.readText("PORT", key, QString::fromLatin1(defaultValue));
    box->setProperty(IniShown, text);
    // A text value stays whole, however long: the edit field would cut it at 32767.
    if (QLineEdit* edit = box->lineEdit(); edit && edit->maxLength() < text.size())
        edit->setMaxLength(int(text.size()));
    box->setEditText(text);
}

void writeIniText(platform::IniFile::Transaction& ini, const QComboBox* box, std::string_view key) {
    const QString text = box->currentText();
    if (text == box->property(IniShown).toString())
        ini.writeString("PORT", key, box->property(IniBytes).toByteArray().toStdString());
    else
        ini.writeText("PORT", key, text);
}

} // namespace

namespace {

Folders foldersOf(const QString& programDir) {
    if (programDir.isEmpty())
        return foldersInUse();
    Folders folders = foldersFor(programDir.toStdString());
    folders.usersOwn = false;
    folders.settings = folders.snapshots = folders.program;
    return folders;
}

} // namespace

TForm1::TForm1(QString programDir, QWidget* parent) : TForm1(foldersOf(programDir), parent) {}

TForm1::TForm1(const Folders& folders, QWidget* parent) : QWidget(parent), folders_(folders) {
    createControls();
    bindEvents();
    bindKeys(*this);
    nameControls(*this);
    platform::guarded([this] { FormCreate(this); })();
}

TForm1::~TForm1() = default;

QString TForm1::settingsPath() const {
    return QDir(QString::fromStdString(folders_.settings))
        .absoluteFilePath(QStringLiteral("settings.ini"));
}

QString TForm1::snapshotFolder() const {
    return QString::fromStdString(folders_.snapshots);
}

void TForm1::FormCreate(QObject*) {
    PTimer->setEnabled(false);
    State.RxBlink = false;
    State.RxFlag = false;
    State.ViewToggle = false;
    RXShape->hide();
    LoadSettings();
    SetDefaultColors();
    setFixedRange(Chart1->bottomAxis(), startWindow());
    try {
        setFixedRange(Chart1->leftAxis(), valueRange(State.YMax));
    } catch (const platform::Exception& e) {
        // A negative YMax from a hand-edited file: report it, and still make the window usable
        // with its statistics reset and its playback list loaded.
        platform::showError(QString::fromUtf8(e.what()));
    }
    State.ShiftValue = ShiftSpinEdit->value();
    State.RxCount = 0;
    State.RxSum = 0;
    resetStatistics(State);
    Memo1->loadFromFile(QStringLiteral("demo.csv"));
}

void TForm1::LoadSettings() {
    platform::IniFile ini(settingsPath());
    // One pass over the file for all thirteen keys, however large it is.
    ini.prefetch({{"FORM", "top"},
                  {"FORM", "left"},
                  {"PORT", "port"},
                  {"PORT", "baudrate"},
                  {"PORT", "calibrate"},
                  {"COLOR", "panel"},
                  {"COLOR", "graph"},
                  {"COLOR", "grid"},
                  {"COLOR", "values"},
                  {"COLOR", "OSD"},
                  {"GRAPH", "YMax"},
                  {"GRAPH", "mS"},
                  {"GRAPH", "shift"}});
    const int top = ini.readInteger("FORM", "top", 0);
    move(x(), top);
    const int left = ini.readInteger("FORM", "left", 0);
    move(left, y());
    // Shown there, even beyond the screen's edge, whatever the window manager would prefer.
    platform::keepPlaceWhenShown(*this);
    setIniText(PortBox, ini, "port", "COM1");
    setIniText(BitRateBox, ini, "baudrate", "115200");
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
    // The user's settings folder is made at the first close; where it cannot be, the write
    // below says so.
    makeFolder(folders_, folders_.settings);
    // One locked step: another instance closing at the same moment writes its thirteen keys
    // before or after these, never between them.
    const platform::IniFile file(settingsPath());
    platform::IniFile::Transaction ini(file);
    // Where the window stands as it was placed: under Wine the frame read back from the
    // system differs from the one it was placed with.
    const QPoint place = platform::placeOf(*this);
    ini.writeInteger("FORM", "top", place.y());
    ini.writeInteger("FORM", "left", place.x());
    writeIniText(ini, PortBox, "port");
    writeIniText(ini, BitRateBox, "baudrate");
    ini.writeInteger("PORT", "calibrate", SpinEdit1->value());
    ini.writeInteger("COLOR", "panel", State.PanelColor);
    ini.writeInteger("COLOR", "graph", State.GraphColor);
    ini.writeInteger("COLOR", "grid", State.GridColor);
    ini.writeInteger("COLOR", "values", State.ValuesColor);
    ini.writeInteger("COLOR", "OSD", State.OSDColor);
    ini.writeInteger("GRAPH", "YMax", State.YMax);
    ini.writeInteger("GRAPH", "mS", TimerEdit->value());
    ini.writeInteger("GRAPH", "shift", ShiftSpinEdit->value());
    ini.writeAndRelease();
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) {
    (void)CanClose; // the program itself never refuses to close
    PTimer->setEnabled(false);
    closeComPort1();
    SaveSettings();
}

bool TForm1::queryClose() {
    // Once the user has been told that the settings cannot be written, a window that is asked
    // again to close tries once more (the cause may be gone) and closes whatever comes of it,
    // without another message: it can always be closed.
    if (closeRefused_) {
        bool canClose = true;
        try {
            FormCloseQuery(this, canClose);
        } catch (...) {
        }
        return true;
    }
    // A request that comes while the message is shown is not yet the second one.
    if (reporting_)
        return false;
    bool canClose = true;
    try {
        FormCloseQuery(this, canClose);
    } catch (...) {
        // A failed settings write abandons the close; the message says why.
        reporting_ = true;
        platform::reportException(std::current_exception());
        reporting_ = false;
        closeRefused_ = true;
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
