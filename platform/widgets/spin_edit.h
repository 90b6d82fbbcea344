#pragma once

#include <QWidget>

#include <cstdint>

class QLineEdit;

namespace lumetra::platform {

class SpinButton;

// An edit box for a whole number with up/down buttons at its right edge. The text is free while
// the user types; value() reads it as an integer, or as the minimum when it is not one. Every
// value set is limited to the range; a typed value outside it is limited when focus leaves.
//
// Typing accepts digits, "+", "-", the locale's decimal separator and the control keys (editing,
// moving, clipboard, Tab...) except Enter and Return; every other key is refused with a beep.
// Up and Down (keys or buttons) step from value() by the increment, limited to the range.
// When the keyboard focus moves elsewhere (not when the window merely loses activation or a
// context menu opens) a text outside the range becomes the nearest limit, and a text that is
// no integer at all becomes the minimum, which is what it read as already.
class SpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
    ~SpinEdit() override;

    std::int32_t minValue() const { return min_; }
    std::int32_t maxValue() const { return max_; }
    // A maximum below the minimum is taken as the minimum. The text is left as it is.
    void setRange(std::int32_t min, std::int32_t max);
    std::int32_t increment() const { return increment_; }
    void setIncrement(std::int32_t step) { increment_ = step; }

    std::int32_t value() const;
    // Limits v to the range and shows it in plain decimal.
    void setValue(std::int32_t v);
    // v limited to the range.
    std::int32_t clamped(std::int64_t v) const;

    QString text() const;
    // Sets the text as it is, unchecked (as if typed).
    void setText(const QString& text);

    QLineEdit* editor() const { return edit_; }
    SpinButton* buttons() const { return buttons_; }

    // Width of the up/down buttons.
    static constexpr int buttonWidth = 15;

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // On every change of the text, typed or set, once per change.
    void changed();
    // A key was refused (after the beep).
    void keyRefused();

protected:
    // The spin edit holds the keyboard focus (the editor's focus goes to it) and hands the
    // editor its key, focus and input method events after the key filter, as spin boxes do.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(std::int32_t delta);
    bool filterKey(QKeyEvent* event);
    bool toEditor(QEvent* event);
    void leave(Qt::FocusReason reason);

    QLineEdit* edit_;
    SpinButton* buttons_;
    std::int32_t min_ = 0;
    std::int32_t max_ = 100;
    std::int32_t increment_ = 1;
};

} // namespace lumetra::platform
