#include "app/folders.h"

#include "platform/io/whole_file.h"
#include "platform/sys/system.h"
#include "platform/sys/user_folders.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumetra {

namespace sys = platform::sys;

namespace {

constexpr const char* Program = "Lumetra";

bool endsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == sys::folderSeparator());
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!endsWithSeparator(path))
        path += sys::folderSeparator();
    return path.append(name);
}

std::string withoutFinalSeparator(std::string path) {
    while (path.size() > 1 && endsWithSeparator(path))
        path.pop_back();
    return path;
}

bool isRegularFile(const std::string& path) {
    sys::FileInfo info;
    return sys::infoOf(path, info) && info.type == sys::FileType::Regular;
}

// The sample of an installed program: <prefix>/share/lumetra/demo.csv for a program in
// <prefix>/bin. Empty when the program does not stand in that layout.
std::string installedSample(const std::string& program) {
    const std::size_t cut = sys::lastSeparator(program);
    if (cut == std::string::npos || program.substr(cut + 1) != "bin")
        return {};
    const std::string prefix = program.substr(0, cut);
    const std::string sample = joined(joined(joined(prefix, "share"), "lumetra"), "demo.csv");
    return isRegularFile(sample) ? sample : std::string();
}

} // namespace

Folders foldersFor(std::string programFolder) {
    Folders folders;
    folders.program = withoutFinalSeparator(std::move(programFolder));
    folders.sample = installedSample(folders.program);
    // An installer that puts the program and its sample in one folder (the Windows installer)
    // marks it so.
    const bool installed =
        !folders.sample.empty() || isRegularFile(joined(folders.program, "lumetra.installed"));
    if (folders.sample.empty())
        folders.sample = joined(folders.program, "demo.csv");
    // An installed program never writes where it is installed, even for a user who may (root
    // under /usr): the package manager owns that folder.
    folders.usersOwn = installed || !sys::mayWrite(folders.program);
    // A settings.ini of the user's own in a folder he may not write stays his, written in place.
    const std::string settingsFile = joined(folders.program, "settings.ini");
    const bool ownSettings = !folders.usersOwn || (!installed && isRegularFile(settingsFile) &&
                                                   sys::mayWrite(settingsFile));
    folders.settings = folders.snapshots = folders.program;
    folders.menuStart = sys::programUserFolder(sys::UserFolder::Data, Program);
    if (folders.menuStart.empty())
        folders.menuStart = folders.program;
    // Without a home of the user's, the program's folder is all there is.
    const std::string settings = sys::programUserFolder(sys::UserFolder::Settings, Program);
    const std::string pictures = sys::programUserFolder(sys::UserFolder::Pictures, Program);
    if (!ownSettings && !settings.empty())
        folders.settings = settings;
    if (folders.usersOwn && !pictures.empty())
        folders.snapshots = pictures;
    return folders;
}

Folders foldersInUse() {
    return foldersFor(sys::programFolder());
}

bool makeFolder(const Folders& folders, const std::string& folder) {
    // The program's folder is never made again: a missing one is a fault the save reports.
    if (folder == folders.program)
        return true;
    // The settings and data folders hold what the user alone should read (XDG asks 0700); the
    // pictures folder is an ordinary one of the user's.
    return sys::makeFolders(folder, folder != folders.program && folder != folders.snapshots);
}

bool enterMenuStartFolder(const Folders& folders) {
    if (!sys::makeFolders(folders.menuStart, true) || !sys::setWorkingFolder(folders.menuStart))
        return false;
    const std::string demo = joined(folders.menuStart, "demo.csv");
    sys::FileInfo info;
    if (sys::infoOf(demo, info) || info.type != sys::FileType::Missing)
        return true; // the user's own, whatever it is, stays
    // Created new, never through a link nor over a file that came meanwhile.
    const std::optional<std::string> bytes = platform::readRegularFile(folders.sample);
    if (!bytes)
        return true;
    const sys::Handle file = sys::createNew(demo);
    if (file == sys::kNoHandle)
        return true;
    std::size_t done = 0;
    while (done < bytes->size()) {
        const std::int64_t n = sys::write(file, bytes->data() + done, bytes->size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    sys::giveNewFileMode(file);
    if (!sys::close(file) || done < bytes->size())
        sys::remove(demo); // half a sample would play as if it were all of it
    return true;
}

} // namespace lumetra
