#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

namespace lumetra::platform {

// A flat button showing a glyph, never taking the keyboard focus. The glyph's bottom-left pixel
// colour is drawn transparent; the glyph is centred and moves by one pixel while pressed.
class SpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);
    void setGlyph(const QImage& glyph);
    QImage glyph() const { return glyph_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage glyph_;
    QPixmap drawn_;
};

} // namespace lumetra::platform
