#pragma once

#include <QWidget>

#include <cstdint>

class QLineEdit;

namespace lumetra::platform {

// An edit box for a whole number with up/down buttons at its right edge. The text is free while
// the user types; value() reads it as an integer, or as the minimum when it is not one. Every
// value set is limited to the range; a typed value outside it is limited when focus leaves.
class SpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    std::int32_t minValue() const { return min_; }
    std::int32_t maxValue() const { return max_; }
    void setRange(std::int32_t min, std::int32_t max);
    std::int32_t increment() const { return increment_; }
    void setIncrement(std::int32_t step) { increment_ = step; }

    std::int32_t value() const;
    void setValue(std::int32_t v);

    QString text() const;
    void setText(const QString& text);

    QLineEdit* editor() const { return edit_; }

signals:
    // On every change of the text, typed or set.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(std::int32_t delta);

    QLineEdit* edit_;
    QWidget* buttons_;
    std::int32_t min_ = 0;
    std::int32_t max_ = 100;
    std::int32_t increment_ = 1;
};

} // namespace lumetra::platform
