#include "platform/widgets/error_box.h"

#include "platform/io/error.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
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

// The window manager draws the caption in a title bar of its own, in a font that the program
// cannot ask for, beside an icon and up to four buttons. Room for it: the caption in a bold font
// half as large again as the box's, and 32 px for each of those five.
constexpr int kTitleBarItems = 5;
constexpr int kTitleBarItemWidth = 32;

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

int errorBoxMinimumWidth(const QString& caption, const QFont& font) {
    QFont title = font;
    title.setBold(true);
    if (title.pixelSize() > 0)
        title.setPixelSize(title.pixelSize() * 3 / 2);
    else
        title.setPointSizeF(title.pointSizeF() * 1.5);
    return QFontMetrics(title).horizontalAdvance(caption) + kTitleBarItems * kTitleBarItemWidth;
}

void showError(const QString& message) {
    const QString text = errorBoxText(message);
    if (const ErrorSink& s = sink()) {
        s(text);
        return;
    }
    const QString caption = QApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Critical, caption, shownText(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Messages quote file bytes and paths: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // A short message ("Disk full.") must not leave the window manager too narrow a title bar
    // for the caption; a box ignores its own minimum width, but not its layout's.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(errorBoxMinimumWidth(caption, box.font()), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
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
