// Saves under a power cut at every call that reaches the disk, on a disk that forgets what was
// not synced (power_cut.h): whichever way the unsynced rest fell, a restart finds the old file
// or the new one whole, or, for a file written in place, the old bytes whole in their copy
// beside it; once a save has returned, the new file alone, in every way.

#include "power_cut.h"

#include "files/data_file.h"
#include "platform/io/error.h"
#include "platform/io/ini_file.h"
#include "platform/io/png_writer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <functional>
#include <vector>

using lumetra::test::PowerCut;

namespace {

// A save of the file at path.
using Save = std::function<void(const QString& path)>;

const Save saveData = [](const QString& path) {
    std::vector<std::int32_t> readings;
    for (int i = 0; i < 3000; ++i)
        readings.push_back(i * 37 % 5000 - 200);
    lumetra::files::writeReadings(QDir::toNativeSeparators(path).toStdString(), readings.data(),
                                  readings.size());
};

// A value one character longer: the lines after it move.
const Save saveSettings = [](const QString& path) {
    lumetra::platform::IniFile(path).writeInteger("GRAPH", "mS", 2500);
};

const Save saveSnapshot = [](const QString& path) {
    QImage image(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
    lumetra::platform::writePng(image, path);
};

QByteArray bytesAt(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The folder of one save: the old file (when there is one) and, for a write in place, a
// second name for it.
struct Folder {
    QTemporaryDir dir;
    QString target;

    Folder(const QString& name, const QByteArray& old, bool secondName) {
        target = dir.filePath(name);
        if (old.isNull())
            return;
        putFile(target, old);
        if (secondName && !lumetra::test::power::linkFile(target, dir.filePath("other")))
            qWarning("no second name for the file");
    }
};

QString shown(const QByteArray& bytes) {
    if (bytes.isNull())
        return "missing";
    if (bytes.isEmpty())
        return "empty";
    if (bytes.contains('\0') && !bytes.startsWith("\x89PNG"))
        return QString("%1 bytes with NUL bytes").arg(bytes.size());
    return QString("%1 bytes starting %2").arg(bytes.size()).arg(QString(bytes.left(12).toHex()));
}

} // namespace

Q_DECLARE_METATYPE(Save)

class TestPowerCut : public QObject {
    Q_OBJECT

private slots:
    void restartFindsAWholeFile_data();
    void restartFindsAWholeFile();
};

void TestPowerCut::restartFindsAWholeFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Save>("save");
    QTest::addColumn<QByteArray>("old"); // null: no file before
    QTest::addColumn<bool>("inPlace");   // the file has a second name

    const QByteArray oldData = QByteArray("17\r\n-4\r\n9000\r\n").repeated(500);
    const QByteArray oldSettings =
        "[GRAPH]\r\nmS=100\r\nshift=0\r\n[FORM]\r\ntop=10\r\n; " + QByteArray(200, 'k') + "\r\n";
    const QByteArray oldPicture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'p');
    QTest::newRow("data.csv replaced") << "data.csv" << saveData << oldData << false;
    QTest::newRow("data.csv new") << "data.csv" << saveData << QByteArray() << false;
    QTest::newRow("data.csv in place") << "data.csv" << saveData << oldData << true;
    QTest::newRow("settings.ini replaced")
        << "settings.ini" << saveSettings << oldSettings << false;
    QTest::newRow("settings.ini in place") << "settings.ini" << saveSettings << oldSettings << true;
    QTest::newRow("snapshot replaced")
        << "05-03-2026_09-07-02.png" << saveSnapshot << oldPicture << false;
    QTest::newRow("snapshot in place")
        << "05-03-2026_09-07-02.png" << saveSnapshot << oldPicture << true;
}

void TestPowerCut::restartFindsAWholeFile() {
    QFETCH(QString, name);
    QFETCH(Save, save);
    QFETCH(QByteArray, old);
    QFETCH(bool, inPlace);

    // The save once through, counting its calls: the new file.
    QByteArray fresh;
    int calls = 0;
    {
        Folder folder(name, old, inPlace);
        PowerCut power(folder.dir.path(), 0);
        try {
            save(folder.target);
        } catch (const lumetra::platform::Exception& error) {
            QFAIL(error.what());
        }
        calls = power.calls();
        // Returned: on the disk whichever way the unsynced rest would fall.
        for (const PowerCut::Restart& restart : power.restarts())
            QVERIFY2(restart.files.value(name) == bytesAt(folder.target),
                     qPrintable(restart.how + ": " + shown(restart.files.value(name))));
        fresh = bytesAt(folder.target);
    }
    QVERIFY(!fresh.isEmpty() && fresh != old);
    QVERIFY(calls > 3);

    const QRegularExpression copyName("^\\." + QRegularExpression::escape(name) +
                                      "\\.[A-Za-z0-9]{8}\\.old$");
    QStringList wrong;
    for (int cutAt = 1; cutAt <= calls; ++cutAt) {
        Folder folder(name, old, inPlace);
        QList<PowerCut::Restart> restarts;
        {
            PowerCut power(folder.dir.path(), cutAt);
            try {
                save(folder.target);
            } catch (const lumetra::platform::Exception&) {
                // the power went: the failure is the disk's
            }
            if (!power.cut()) {
                // This save took fewer calls than the counted one (a lock that another test
                // process held for a moment made that one try again): it ended whole first.
                QCOMPARE(bytesAt(folder.target), fresh);
                continue;
            }
            restarts = power.restarts();
        }
        for (const PowerCut::Restart& restart : restarts) {
            const QByteArray found = restart.files.value(name);
            bool whole = restart.files.contains(name)
                             ? found == fresh || (!old.isNull() && found == old)
                             : old.isNull();
            for (auto it = restart.files.begin(); !whole && it != restart.files.end(); ++it)
                whole = inPlace && copyName.match(it.key()).hasMatch() && it.value() == old;
            if (!whole)
                wrong << QString("cut at call %1 of %2, %3: %4")
                             .arg(cutAt)
                             .arg(calls)
                             .arg(restart.how, shown(found));
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_power_cut.moc"
