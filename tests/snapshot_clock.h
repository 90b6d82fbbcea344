#pragma once

// A fixed moment for the snapshots' names.

#include "files/snapshot.h"

#include <QDateTime>

namespace lumetra::test {

// Snapshots read this clock while the guard lives.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& moment)
        : old_(setSnapshotClock([moment] { return moment; })) {}
    ~FixedClock() { setSnapshotClock(old_); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    SnapshotClock old_;
};

} // namespace lumetra::test
