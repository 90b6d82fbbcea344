#include "platform/widgets/window_place.h"

#include "platform/sys/window_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace lumetra::platform {

namespace {

// How long after the window is first on the screen a move is taken for the system's.
constexpr int kSettleMs = 1000;
// Moves back at most this many times.
constexpr int kMaxReplacements = 3;

class PlaceKeeper : public QObject {
public:
    // The place is taken now: once shown, the frame read back may already be another.
    explicit PlaceKeeper(QWidget& widget)
        : QObject(&widget), widget_(widget), place_(widget.pos()) {
        setObjectName(QStringLiteral("lumetraPlaceKeeper"));
        widget.installEventFilter(this);
    }

    QPoint place() const {
        if (shown_)
            if (const std::optional<QPoint> frame = systemFrame())
                return *frame;
        // The frame where it was put (its client area may not have been told yet), or where
        // the client area has since moved it.
        if (!shown_ || widget_.pos() == place_)
            return widget_.pos();
        return place_ + (widget_.geometry().topLeft() - client_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            client_ = widget_.geometry().topLeft();
            if (QWindow* window = widget_.windowHandle()) {
                window->installEventFilter(this);
                // Qt puts a frame's visible part at the place, taking borders for invisible
                // that a fixed window's frame does not have: its corner then stands left of it.
                if (const std::optional<QPoint> frame = systemFrame(); frame && *frame != place_) {
                    client_ += place_ - *frame;
                    // Through the widget: its geometry goes to the window as it is shown.
                    widget_.move(widget_.pos() + (place_ - *frame));
                }
            }
        } else if (watched == &widget_ && event->type() == QEvent::Move && shown_ && !settled_) {
            moved();
        } else if (watched != &widget_ && event->type() == QEvent::Expose && !settling_) {
            if (const auto* window = qobject_cast<QWindow*>(watched);
                window && window->isExposed()) {
                settling_ = true;
                // The client area's place may have been settled without a move event.
                if (widget_.pos() == place_ && replacements_ == 0)
                    client_ = widget_.geometry().topLeft();
                QTimer::singleShot(kSettleMs, this, [this] { settled_ = true; });
            }
        }
        return false;
    }

private:
    // The frame's top-left corner as the system has placed it: the client area less the
    // frame the system draws. Nothing where the system does not say.
    std::optional<QPoint> systemFrame() const {
        QWindow* window = widget_.windowHandle();
        int x = 0, y = 0;
        if (!window || !sys::frameOffset(window->winId(), x, y))
            return std::nullopt;
        const qreal ratio = window->devicePixelRatio();
        return widget_.geometry().topLeft() - QPoint(qRound(x / ratio), qRound(y / ratio));
    }

    void moved() {
        const QPoint client = widget_.geometry().topLeft();
        if (client == client_)
            return;
        if (widget_.pos() == place_ && replacements_ == 0) {
            // The frame is where it was put and only now known (X11 learns it from the window
            // manager): the client area stands where that frame puts it.
            client_ = client;
            return;
        }
        if (replacements_ == kMaxReplacements)
            return;
        ++replacements_;
        // After the move has been delivered, and by the client area's place: the frame that
        // the system reports may have changed with the move.
        QTimer::singleShot(0, this, [this] {
            if (QWindow* window = widget_.windowHandle();
                window && widget_.geometry().topLeft() != client_)
                window->setPosition(client_);
        });
    }

    QWidget& widget_;
    QPoint place_;  // where the frame was put
    QPoint client_; // where the client area stood then
    bool shown_ = false;
    bool settling_ = false;
    bool settled_ = false;
    int replacements_ = 0;
};

} // namespace

void keepPlaceWhenShown(QWidget& widget) {
    new PlaceKeeper(widget);
}

QPoint placeOf(const QWidget& widget) {
    const auto* keeper = widget.findChild<PlaceKeeper*>(QStringLiteral("lumetraPlaceKeeper"),
                                                        Qt::FindDirectChildrenOnly);
    return keeper ? keeper->place() : widget.pos();
}

} // namespace lumetra::platform
