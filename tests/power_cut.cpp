#include "power_cut.h"

#include "platform/sys/system_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <utility>

namespace lumetra::test {

namespace {

// What the disk holds for sure, and the calls counted; one PowerCut at a time.
struct Disk {
    std::recursive_mutex lock;
    bool watching = false;
    QString folder; // its clean absolute path
    int cutAt = 0;
    int calls = 0;
    bool out = false;
    // Durable names of the folder and the durable bytes of each file.
    QMap<QString, std::uint64_t> names;
    QMap<std::uint64_t, QByteArray> bytes;
    QList<PowerCut::Restart> restarts;
};

Disk& disk() {
    static Disk d;
    return d;
}

QByteArray bytesAt(const QString& path) {
    return power::bytesOf(path);
}

// The names in the folder now, with the files they lead to.
QMap<QString, std::uint64_t> namesNow(const QString& folder) {
    QMap<QString, std::uint64_t> names;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries)
        if (const std::uint64_t id = power::fileId(folder + '/' + name))
            names[name] = id;
    return names;
}

// The path in the watched folder, relative to it; empty for any other place.
QString inFolder(const Disk& d, const QString& path) {
    const QFileInfo info(path);
    const QString folder = QDir::cleanPath(info.absolutePath());
    return folder.compare(d.folder, Qt::CaseInsensitive) == 0 ? info.fileName() : QString();
}

// How much of the bytes written since a file's last sync reached the disk.
enum class Data { Forgotten, InPart, Kept };

// The file's bytes after a restart: the durable ones, with what was written since over them.
// In part, the first half of the file as it is now reached the disk, and its length; what
// was never written there reads as zeros.
QByteArray bytesAfter(const QByteArray& durable, const QByteArray& now, Data data) {
    if (data == Data::Kept)
        return now;
    if (data == Data::Forgotten)
        return durable;
    const qsizetype half = now.size() / 2;
    QByteArray bytes = now.left(half) + durable.mid(half);
    if (bytes.size() < now.size())
        bytes.append(QByteArray(now.size() - bytes.size(), '\0'));
    bytes.truncate(now.size());
    return bytes;
}

// The folder after a restart: names and bytes as they came through.
PowerCut::Files restart(const Disk& d, Data data, bool keepNames) {
    const QMap<QString, std::uint64_t> now = namesNow(d.folder);
    const QMap<QString, std::uint64_t>& names = keepNames ? now : d.names;
    PowerCut::Files files;
    for (auto it = names.begin(); it != names.end(); ++it) {
        const QString current = now.key(it.value());
        // A new file that was never synced has no bytes on the disk.
        const QByteArray durable = d.bytes.value(it.value(), QByteArray(""));
        files[it.key()] = current.isEmpty()
                              ? durable
                              : bytesAfter(durable, bytesAt(d.folder + '/' + current), data);
    }
    return files;
}

void takeRestarts(Disk& d) {
    d.out = true;
    const std::pair<Data, const char*> ways[] = {
        {Data::Forgotten, "forgotten"}, {Data::InPart, "in part"}, {Data::Kept, "kept"}};
    for (const auto& [data, how] : ways)
        for (const bool keepNames : {false, true})
            d.restarts.append(
                {QString("data %1, names %2").arg(how, keepNames ? "kept" : "forgotten"),
                 restart(d, data, keepNames)});
}

} // namespace

PowerCut::PowerCut(const QString& folder, int cutAt) {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    d.folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    d.cutAt = cutAt;
    d.calls = 0;
    d.out = false;
    d.restarts.clear();
    d.names = namesNow(d.folder);
    d.bytes.clear();
    for (auto it = d.names.begin(); it != d.names.end(); ++it)
        d.bytes[it.value()] = bytesAt(d.folder + '/' + it.key());
    d.watching = true;
    power::install();
}

PowerCut::~PowerCut() {
    platform::sys::calls::restoreAll();
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    d.watching = false;
}

int PowerCut::calls() const {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    return d.calls;
}

bool PowerCut::cut() const {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    return d.out;
}

QList<PowerCut::Restart> PowerCut::restarts() {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    if (!d.out)
        takeRestarts(d);
    return d.restarts;
}

bool power::beforeCall() {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    if (!d.watching || d.out)
        return d.out;
    if (++d.calls == d.cutAt)
        takeRestarts(d);
    return d.out;
}

void power::fileSynced(const QString& path, bool withName) {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    const QString name = inFolder(d, path);
    if (!d.watching || name.isEmpty())
        return;
    const std::uint64_t id = fileId(path);
    d.bytes[id] = bytesAt(path);
    if (withName)
        d.names[name] = id;
}

void power::folderSynced(const QString& path) {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    if (d.watching && QDir::cleanPath(path).compare(d.folder, Qt::CaseInsensitive) == 0)
        d.names = namesNow(d.folder);
}

void power::movedThrough(const QString& from, const QString& to) {
    Disk& d = disk();
    const std::lock_guard<std::recursive_mutex> hold(d.lock);
    const QString fromName = inFolder(d, from);
    const QString toName = inFolder(d, to);
    if (!d.watching || toName.isEmpty())
        return;
    d.names.remove(fromName);
    d.names[toName] = fileId(to);
}

} // namespace lumetra::test
