#pragma once

#include "app/folders.h"
#include "app/plot_state.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace lumetra::platform {
class Chart;
class ColorDialog;
class Label;
class LineSeries;
class Memo;
class PortReader;
class Shape;
class SpeedButton;
class SpinButton;
class SpinEdit;
class TabbedNotebook;
class Timer;
} // namespace lumetra::platform

namespace lumetra {

enum class Element;
enum class SchemeColor;

// The program's only window: it owns every control and carries every event handler. The
// handlers are defined in the file of the part of the program they belong to.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // programDir is where settings.ini and snapshots live (by default, the folders of the
    // running program: see app/folders.h).
    explicit TForm1(QString programDir = {}, QWidget* parent = nullptr);
    explicit TForm1(const Folders& folders, QWidget* parent = nullptr);
    ~TForm1() override;

    platform::Timer* PTimer;
    QPushButton* StartButton;
    platform::Chart* Chart1;
    platform::LineSeries* Series1;
    QPushButton* ClearButton;
    QPushButton* StopButton;
    platform::SpeedButton* ZeroButton;
    QPushButton* ImgButton;
    platform::SpeedButton* EndButton;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    platform::TabbedNotebook* TabbedNotebook1;
    QCheckBox* CheckBoxSet;
    platform::Label* Label1;
    QComboBox* PortBox;
    platform::Label* Label2;
    QComboBox* BitRateBox;
    platform::SpinEdit* SpinEdit1;
    QLineEdit* Edit1;
    QPushButton* CalButtonTX;
    QPushButton* CalButtonRX;
    platform::Shape* PanelShape;
    platform::ColorDialog* ColorDialog1;
    platform::Label* Label6;
    platform::Shape* GraphShape;
    platform::Label* Label7;
    platform::SpinButton* SpinButton1;
    platform::Shape* GridShape;
    platform::Label* Label8;
    platform::Shape* ValuesShape;
    platform::Label* Label9;
    platform::Shape* OSDShape;
    platform::Label* Label10;
    QPushButton* SaveDataButton;
    QPushButton* LoadDataButton;
    QPushButton* DefSetButton;
    platform::SpinEdit* TimerEdit;
    QCheckBox* PCheckBox;
    platform::Label* Label11;
    platform::SpinEdit* ShiftSpinEdit;
    QComboBox* InputBox;
    QFrame* Panel1;
    platform::Shape* RXShape;
    platform::Label* PLabel;
    platform::Label* Label12;
    platform::Label* maxLabel;
    platform::Label* avgLabel;
    platform::Label* minLabel;
    platform::Memo* Memo1;
    // The serial port of a run that reads one, with its reader thread; none otherwise.
    std::unique_ptr<platform::PortReader> ComPort1;

    void FormCreate(QObject* Sender);
    void StartButtonClick(QObject* Sender);
    void TimerEditChange(QObject* Sender);
    void PTimerTimer(QObject* Sender);
    void ClearButtonClick(QObject* Sender);
    void StopButtonClick(QObject* Sender);
    void CalButtonTXClick(QObject* Sender);
    void CalButtonRXClick(QObject* Sender);
    void ZeroButtonClick(QObject* Sender);
    void Chart1DblClick(QObject* Sender);
    void ImgButtonClick(QObject* Sender);
    void EndButtonClick(QObject* Sender);
    void Chart1Scroll(QObject* Sender);
    void CheckBoxSetClick(QObject* Sender);
    void PanelShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                           int X, int Y);
    void GraphShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                           int X, int Y);
    void SpinButton1UpClick(QObject* Sender);
    void SpinButton1DownClick(QObject* Sender);
    void GridShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                          int X, int Y);
    void ValuesShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                            int X, int Y);
    void OSDShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                         int X, int Y);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void SaveSettings();
    void LoadSettings();
    void SetDefaultColors();
    void DefSetButtonClick(QObject* Sender);
    void SaveDataButtonClick(QObject* Sender);
    void LoadDataButtonClick(QObject* Sender);
    void ShiftSpinEditChange(QObject* Sender);
    // The serial receive path: what arrived from the port since the last call is accounted.
    void ComPort1RxChar(QObject* Sender);
    // PortBox's list, when it drops down: its own items, then the ports of this machine.
    void PortBoxDropDown(QObject* Sender);

    // The plot state of this window.
    PlotState State;

    // Where the files of the program go, and the settings file there.
    const Folders& folders() const { return folders_; }
    QString settingsPath() const;
    QString snapshotFolder() const;

    // Runs the close query as the window manager's close request and the session manager's
    // log-off request do; false when the close was abandoned. After one abandoned close whose
    // message was shown, the next request closes, with the settings if they can be written
    // then, without them and without a message if not.
    bool queryClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Builds every control from the layout table (app/layout.h), and wires their events.
    void createControls();
    void bindEvents();
    // The colour scheme on the window: one element painted, a colour's swatch, a picker.
    void paintElement(Element element, platform::TColor color);
    platform::Shape* swatch(SchemeColor color) const;
    void pickColor(SchemeColor color);
    // The port that InputBox chooses, opened for a run with its reader (none for demo.csv);
    // closing it; a lost port; a calibrate command through the port.
    std::unique_ptr<platform::PortReader> openRunPort();
    void closeComPort1();
    void comPort1Lost(const QString& message);
    void sendCommand(const std::string& command);

    Folders folders_;
    // A close whose settings could not be written was abandoned: the next one closes anyway;
    // while its message is shown, a close request is not yet that next one.
    bool closeRefused_ = false;
    bool reporting_ = false;
};

} // namespace lumetra
