#include "platform/widgets/busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>

#include <utility>

namespace lumetra::platform {

namespace {
BusyCursor::Observer& observer() {
    static BusyCursor::Observer o;
    return o;
}
} // namespace

BusyCursor::BusyCursor(bool longJob) : shown_(longJob) {
    if (!shown_)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (observer())
        observer()(true);
}

BusyCursor::~BusyCursor() {
    if (!shown_)
        return;
    QGuiApplication::restoreOverrideCursor();
    if (observer())
        observer()(false);
}

BusyCursor::Observer BusyCursor::setObserver(Observer o) {
    return std::exchange(observer(), std::move(o));
}

} // namespace lumetra::platform
