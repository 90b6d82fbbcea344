#pragma once

// A fresh main window on a temporary folder that serves as both the program's folder and the
// working directory, with the error box replaced by a recorder.

#include "app/application.h"
#include "app/form1.h"
#include "platform/chart/chart.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/label.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace lumetra::test {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The readings of the chart's series, in order.
inline QList<int> seriesValues(const TForm1& f) {
    QList<int> v;
    for (std::size_t i = 0; i < f.Series1->count(); ++i)
        v << int(f.Series1->yValue(i));
    return v;
}

// The texts of maxLabel, minLabel, avgLabel and PLabel.
inline QStringList labels(const TForm1& f) {
    return {f.maxLabel->text(), f.minLabel->text(), f.avgLabel->text(), f.PLabel->text()};
}

class FormFixture {
public:
    FormFixture() : oldDir_(QDir::currentPath()) {
        prepareApplication(); // the windows under test look and behave as the program's
        QDir::setCurrent(dir_.path());
        oldSink_ = platform::setErrorSink([this](const QString& text) { errors << text; });
    }
    ~FormFixture() {
        form.reset();
        platform::setErrorSink(oldSink_);
        QDir::setCurrent(oldDir_);
    }
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    QString path(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) { writeFile(path(name), bytes); }

    // Builds the window, which runs the start-up sequence.
    TForm1& create() {
        form = std::make_unique<TForm1>(dir_.path());
        return *form;
    }

    std::unique_ptr<TForm1> form;
    QStringList errors;

private:
    QTemporaryDir dir_;
    QString oldDir_;
    platform::ErrorSink oldSink_;
};

} // namespace lumetra::test
