#include "platform/error_box.h"

#include "platform/error.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringDecoder>

#include <new>

namespace lumetra::platform {

namespace {
// Messages carry the bytes of the files they quote: UTF-8 where they are, else 8-bit text.
QString messageText(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    return utf8.hasError() ? QString::fromLatin1(view) : text;
}

// A message may quote a whole line of a file, megabytes long, which no box could lay out in
// any reasonable time: the box shows the message's beginning and its end.
constexpr qsizetype kShownEnds = 1000;
QString shownText(const QString& text) {
    if (text.size() <= 2 * kShownEnds)
        return text;
    return text.left(kShownEnds) + QChar(0x2026) + text.right(kShownEnds);
}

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
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), shownText(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

ErrorSink setErrorSink(ErrorSink s) {
    return std::exchange(sink(), std::move(s));
}

void reportException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        showError(messageText(e.message()));
    } catch (const std::bad_alloc&) {
        showError(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        showError(messageText(e.what()));
    }
}

} // namespace lumetra::platform
