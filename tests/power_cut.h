#pragma once

// A disk that loses its power, for the suites: while a PowerCut lives, the calls of the system
// interface that reach the disk (opens, writes, cuts, syncs, renames, removals, closes) go
// through fakes that count them and note what each sync made durable. At the chosen call the
// power goes: that call and every one after it fails with an I/O error, and what a restart
// would find in the watched folder is taken then, as file systems without a rename heuristic
// keep it: a file's bytes only as its last sync left them, a name only once its folder was
// synced (Windows: once a move wrote through, or its file was flushed).
//
// What was not synced may also have reached the disk, all or in part: each restart is one way
// of it, file data forgotten, in part (the first half of what each file holds now) or kept,
// and names forgotten or kept.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace lumetra::test {

class PowerCut {
public:
    // The files of a folder by name.
    using Files = QMap<QString, QByteArray>;
    struct Restart {
        QString how; // which of the unsynced state came through
        Files files;
    };

    // Watches folder, as it is now all on the disk; the power goes before the cutAt-th call
    // that reaches the disk (0: never).
    PowerCut(const QString& folder, int cutAt);
    ~PowerCut();
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    // The calls that reached the disk so far, the one the power went at included.
    int calls() const;
    // Whether the power went.
    bool cut() const;
    // The restarts after the cut; cuts the power now when it has not gone yet.
    QList<Restart> restarts();
};

// --- For the fakes of each system (power_cut_posix.cpp, power_cut_win32.cpp) ---

namespace power {
// Puts the fakes in place of the system's calls.
void install();
// A call that reaches the disk is about to be made: true when the power is out and the call
// must fail instead.
bool beforeCall();
// After a sync of the open file at path: its bytes are durable, and on Windows its name too.
void fileSynced(const QString& path, bool withName);
// After a sync of the folder at path: its names are durable.
void folderSynced(const QString& path);
// After a move that wrote through: the name to is durable, the name from gone.
void movedThrough(const QString& from, const QString& to);
// The file a path leads to, by the system's own identity of it; 0 when there is none.
std::uint64_t fileId(const QString& path);
// The bytes of the file at path, whatever other handles on it share; null when it cannot be read.
QByteArray bytesOf(const QString& path);
// Gives the file at existing a second name (a hard link), for a save that must write in place.
bool linkFile(const QString& existing, const QString& name);
} // namespace power

} // namespace lumetra::test
