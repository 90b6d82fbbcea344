#pragma once

#include <QObject>
#include <QTimer>

namespace lumetra::platform {

// A periodic timer whose period may be set at any time, enabled or not. A period of 0 or less
// gives no ticks while the timer stays enabled; a positive period set while enabled starts
// counting from the moment it is set.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    int interval() const { return interval_; }
    void setInterval(int ms);

    // Whether a tick is actually scheduled (enabled with a positive period).
    bool isTicking() const { return timer_.isActive(); }

signals:
    void timeout();

private:
    void restart();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 1000;
};

} // namespace lumetra::platform
