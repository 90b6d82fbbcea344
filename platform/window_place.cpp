#include "platform/window_place.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace lumetra::platform {

namespace {

// How long after the window is first on the screen a move is taken for the window manager's.
constexpr int kSettleMs = 1000;
// Moves back at most this many times.
constexpr int kMaxReplacements = 3;

class PlaceKeeper : public QObject {
public:
    explicit PlaceKeeper(QWidget& widget) : QObject(&widget), widget_(widget) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_) {
            switch (event->type()) {
            case QEvent::Show:
                if (!shown_) {
                    shown_ = true;
                    place_ = widget_.pos();
                    if (QWindow* window = widget_.windowHandle())
                        window->installEventFilter(this);
                }
                break;
            case QEvent::Move:
                if (shown_ && widget_.pos() != place_ && replacements_ < kMaxReplacements) {
                    ++replacements_;
                    // After the move has been delivered: moving inside its handler is undone by
                    // the geometry the platform then reports.
                    QTimer::singleShot(0, this, [this] {
                        if (widget_.pos() != place_)
                            widget_.move(place_);
                    });
                }
                break;
            default:
                break;
            }
        } else if (event->type() == QEvent::Expose && !settling_) {
            if (const auto* window = qobject_cast<QWindow*>(watched);
                window && window->isExposed()) {
                settling_ = true;
                QTimer::singleShot(kSettleMs, this, [this] { deleteLater(); });
            }
        }
        return false;
    }

private:
    QWidget& widget_;
    QPoint place_;
    bool shown_ = false;
    bool settling_ = false;
    int replacements_ = 0;
};

} // namespace

void keepPlaceWhenShown(QWidget& widget) {
    new PlaceKeeper(widget);
}

} // namespace lumetra::platform
