// What the screen shows of a button that a run disables: under Wine the window is drawn through
// the system, so the state and the pixels on the screen are checked together.
#include "form_fixture.h"
#include "platform/widgets/timer.h"

#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace lumetra;

namespace {

// The darkest pixel of the button's inside as the screen shows it.
QColor darkestOnScreen(TForm1& f, QWidget* w) {
    const QPoint at = w->mapTo(&f, QPoint(0, 0));
    const QImage shot =
        f.screen()->grabWindow(f.winId(), at.x(), at.y(), w->width(), w->height()).toImage();
    QColor darkest = Qt::white;
    for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 4; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < darkest.red() + darkest.green() + darkest.blue())
                darkest = c;
        }
    return darkest;
}

} // namespace

class TestDisabledLook : public QObject {
    Q_OBJECT

private slots:
    void loadDataIsGreyDuringARun();
};

void TestDisabledLook::loadDataIsGreyDuringARun() {
    test::FormFixture fx;
    QByteArray demo;
    for (int i = 0; i < 2000; ++i)
        demo += QByteArray::number(i % 200) + "\n";
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::qWait(200);
    const QColor enabledText =
        f.LoadDataButton->palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor disabledText =
        f.LoadDataButton->palette().color(QPalette::Disabled, QPalette::ButtonText);
    QVERIFY(enabledText != disabledText);
    QCOMPARE(darkestOnScreen(f, f.LoadDataButton), enabledText);

    f.StartButtonClick(&f);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(300);
        QVERIFY(f.PTimer->enabled());
        QVERIFY(!f.LoadDataButton->isEnabled());
        QCOMPARE(darkestOnScreen(f, f.LoadDataButton), disabledText);
    }
    f.StopButtonClick(&f);
    QTest::qWait(300);
    QCOMPARE(darkestOnScreen(f, f.LoadDataButton), enabledText);
}

QTEST_MAIN(TestDisabledLook)
#include "tst_disabled_look.moc"
