#include "platform/widgets/spin_edit.h"

#include "platform/io/int_conv.h"
#include "platform/widgets/spin_button.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>

#include <string_view>

namespace lumetra::platform {

namespace {

// Whether the key would put its text into the editor; QLineEdit inserts nothing while Ctrl,
// Alt or Meta is held (those are shortcuts).
bool insertsText(const QKeyEvent* event) {
    const QString text = event->text();
    constexpr Qt::KeyboardModifiers shortcutKeys =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (text.isEmpty() || (event->modifiers() & shortcutKeys) != Qt::KeyboardModifiers()) {
        return false;
    }
    for (const QChar c : text) {
        if (c.isPrint()) {
            return true;
        }
    }
    return false;
}

bool allowedText(const QString& text) {
    if (text == QLocale().decimalPoint()) {
        return true;
    }
    for (const QChar c : text) {
        const bool ok = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace

SpinEdit::SpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), buttons_(new SpinButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit_->setFocusProxy(this);
    edit_->setTextMargins(0, 0, buttonWidth, 0);
    // Keys sent straight to the editor meet the same filter.
    edit_->installEventFilter(this);
    buttons_->installEventFilter(this);
    buttons_->setCursor(Qt::ArrowCursor);
    buttons_->raise();
    connect(edit_, &QLineEdit::textChanged, this, &SpinEdit::changed);
    connect(buttons_, &SpinButton::upClick, this, [this] { step(increment_); });
    connect(buttons_, &SpinButton::downClick, this, [this] { step(-increment_); });
    setValue(min_);
}

SpinEdit::~SpinEdit() {
    // The editor and the buttons outlive this part of the object; no filtering meanwhile.
    edit_->removeEventFilter(this);
    buttons_->removeEventFilter(this);
}

void SpinEdit::setRange(std::int32_t min, std::int32_t max) {
    min_ = min;
    max_ = max < min ? min : max;
}

std::int32_t SpinEdit::clamped(std::int64_t v) const {
    return std::int32_t(v < min_ ? min_ : (v > max_ ? max_ : v));
}

std::int32_t SpinEdit::value() const {
    const QByteArray bytes = edit_->text().toUtf8();
    const auto v = tryStrToInt(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return v ? *v : min_;
}

void SpinEdit::setValue(std::int32_t v) {
    edit_->setText(QString::number(clamped(v)));
}

QString SpinEdit::text() const {
    return edit_->text();
}

void SpinEdit::setText(const QString& text) {
    edit_->setText(text);
}

QSize SpinEdit::sizeHint() const {
    return edit_->sizeHint();
}

void SpinEdit::step(std::int32_t delta) {
    setValue(clamped(std::int64_t(value()) + delta));
}

void SpinEdit::resizeEvent(QResizeEvent*) {
    edit_->setGeometry(rect());
    // The buttons sit inside the editor's frame, at its right edge.
    const int frame =
        edit_->hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_) : 0;
    buttons_->setGeometry(width() - frame - buttonWidth, frame, buttonWidth, height() - 2 * frame);
}

bool SpinEdit::toEditor(QEvent* event) {
    // Straight to the editor's handler: no second pass through filters or up the parents.
    return static_cast<QObject*>(edit_)->event(event);
}

bool SpinEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The editor claims its editing keys (Ctrl+C, Home...) before shortcuts may take them.
        toEditor(event);
        if (event->isAccepted()) {
            return true;
        }
    }
    return QWidget::event(event);
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event)) {
        event->accept();
        return;
    }
    toEditor(event);
}

void SpinEdit::keyReleaseEvent(QKeyEvent* event) {
    toEditor(event);
}

void SpinEdit::focusInEvent(QFocusEvent* event) {
    toEditor(event);
    QWidget::focusInEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    leave(event->reason());
    toEditor(event);
    QWidget::focusOutEvent(event);
}

void SpinEdit::inputMethodEvent(QInputMethodEvent* event) {
    toEditor(event);
}

QVariant SpinEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    return edit_->inputMethodQuery(query);
}

bool SpinEdit::filterKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        step(increment_);
        return true;
    case Qt::Key_Down:
        step(-increment_);
        return true;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        break;
    default:
        if (!insertsText(event) || allowedText(event->text())) {
            return false;
        }
        break;
    }
    QApplication::beep();
    emit keyRefused();
    return true;
}

void SpinEdit::leave(Qt::FocusReason reason) {
    // Losing the window's activation or opening the context menu is not leaving the box.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        return;
    }
    const QByteArray bytes = edit_->text().toUtf8();
    const auto v = tryStrToInt(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!v) {
        setValue(min_);
    } else if (clamped(*v) != *v) {
        setValue(clamped(*v));
    }
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        return filterKey(static_cast<QKeyEvent*>(event));
    }
    if (watched == buttons_ && event->type() == QEvent::MouseButtonPress) {
        // As in any spin box, working the buttons moves the focus into the box.
        if (isEnabled() && !hasFocus()) {
            setFocus(Qt::MouseFocusReason);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumetra::platform
