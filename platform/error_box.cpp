#include "platform/error_box.h"

#include "platform/error.h"

#include <QApplication>
#include <QMessageBox>

#include <new>

namespace lumetra::platform {

namespace {
ErrorSink& sink() {
    static ErrorSink s;
    return s;
}
} // namespace

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showError(const QString& message) {
    const QString text = errorBoxText(message);
    if (const ErrorSink& s = sink()) {
        s(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

ErrorSink setErrorSink(ErrorSink s) { return std::exchange(sink(), std::move(s)); }

void reportException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        showError(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
}

} // namespace lumetra::platform
