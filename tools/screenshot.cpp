// Renders the main window as it looks right after start-up (default settings, empty chart)
// into a PNG, so that its layout can be looked at without a display:
//   QT_QPA_PLATFORM=offscreen build/tools/lumetra_screenshot window.png [page [control]]
// page: the notebook page to show (0 "Color", 1 "Port", 2 "Other"; default 2); control: the
// name of a control to give the keyboard focus, as Tab gives it (default: none has it).

#include "app/application.h"
#include "app/form1.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/tabbed_notebook.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumetra::prepareApplication();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png [page]\n", argv[0]);
        return 2;
    }
    // The arguments as text: on Windows argv holds the code page's bytes, which cannot spell
    // every name.
    const QStringList arguments = QCoreApplication::arguments();
    const QString out = QFileInfo(arguments.at(1)).absoluteFilePath();

    // A folder of its own: no settings.ini, and an empty demo.csv.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile(dir.filePath(QStringLiteral("demo.csv"))).open(QIODevice::WriteOnly);
    lumetra::platform::setErrorSink(
        [](const QString& text) { std::fprintf(stderr, "error box: %s\n", qPrintable(text)); });

    lumetra::TForm1 form(dir.path());
    if (argc > 2)
        form.TabbedNotebook1->setPageIndex(arguments.at(2).toInt());
    form.show();
    QApplication::processEvents();
    if (argc > 3) {
        auto* focused = form.findChild<QWidget*>(arguments.at(3));
        if (focused == nullptr) {
            std::fprintf(stderr, "no control %s\n", qPrintable(arguments.at(3)));
            return 2;
        }
        focused->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    if (!form.grab().toImage().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
