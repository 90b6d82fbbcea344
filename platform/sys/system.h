#pragma once

// The operating system as the platform layer needs it: the file calls of the file layer, page
// memory for the chart's long arrays, the program's folder and the guards the process takes at
// start-up. One interface with one implementation per system (the files
// *_posix.cpp and *_win32.cpp of this folder, one job each: calls, paths, files, mapping, pages,
// locks, program), which the build picks; no other file includes a system header for these
// or tests which system it runs on. The implementations make their file, lock, mapping and
// page-memory calls through the table of system_calls.h, which tests swap a call at a time to
// make it fail; what the process asks about itself (its umask, its command line, its program
// file, its working folder, a full path's form) is asked directly, since no test fails that.
//
// Files are always opened in binary mode with 64-bit offsets and closed on exec. A call that
// fails returns its failure value (false, kNoHandle, -1, nullptr) and leaves the system's error
// code (errno, GetLastError()) for lastError(); ioCodeOf() turns that into an I/O code. A call
// that a signal interrupts (EINTR) is made again inside, but close(), which Linux has already
// done when it says so. Paths are the system's bytes (UTF-8 on Windows); on POSIX a path of any
// length works, its folders opened one by one where the system refuses it whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::platform::sys {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// A place in or the size of a file.
using Offset = std::int64_t;

// --- Errors ---

// The system's code for the last call of this interface that failed on this thread.
int lastError();

// The I/O codes that system errors stand for (the file layer's io_error.h gives their messages).
inline constexpr int kIoFileNotFound = 2;    // a missing file
inline constexpr int kIoInvalidFilename = 3; // too long, a path through a file, a loop of links
inline constexpr int kIoTooManyOpenFiles = 4;
// No permission, a read-only file system, a folder where a file is expected, a FIFO or socket
// with no one at the other end.
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoDiskFull = 101; // no room: disk full, quota, file size limit

// The I/O code that a system error stands for, by the implementation's table; 0 for any other
// error, whose message then quotes the system's own code.
int ioCodeOf(int systemError);

// Whether the system error says that a name is taken already (a create that must be new).
bool isNameTaken(int systemError);

// --- What a path leads to ---

enum class FileType {
    Missing, // nothing there (or a symbolic link whose target is missing)
    Regular,
    Folder,
    Other, // a device, a FIFO, a socket
};

// What a file of type Other is.
enum class Special { None, Fifo, Device, Socket };

struct FileInfo {
    FileType type = FileType::Missing;
    Offset size = 0;
    // Names the file has; a folder that was removed while it is still open has none.
    std::uint64_t links = 0;
    // The same file has the same pair; used to tell whether a name still leads to an open file.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // Whether the file belongs to the process's user.
    bool ownedByUser = false;
    Special special = Special::None;
};

// Follows symbolic links. Returns false with the error when the path leads nowhere; a missing
// file gives false with an error whose ioCodeOf() is kIoFileNotFound and info.type ==
// FileType::Missing.
bool infoOf(const std::string& path, FileInfo& info);
bool infoOf(Handle file, FileInfo& info);

// A folder is shared when it is sticky and others may write in it (the group or everyone, as
// /tmp): anyone may put names there, and only a name's owner and the folder's may take them away.
// There a name that belongs neither to the process's user nor to the folder's owner is another
// user's: a link of theirs is never followed, a file of theirs never written, on any machine and
// whatever the system's own protected_symlinks and protected_regular say. Never on Windows.
// Whether the name at path (a link not followed) is such a name.
bool othersNameInSharedFolder(const std::string& path);

// The path that path leads to once every symbolic link in its last part is followed, relative
// links taken from the link's folder; the last target may be missing. The path itself when it
// is no link, or when the links cannot be followed (the open that comes next reports why). A
// link that othersNameInSharedFolder() forbids is not followed: then false, with to that link.
bool finalPath(const std::string& path, std::string& to);

// Whether the process may write the file at path (which exists), or create files in a folder.
bool mayWrite(const std::string& path);

// --- Opening and closing ---

// Opens an existing file for reading, never through a link at its own name on POSIX (callers
// follow links first, by finalPath()). Never waits: a
// FIFO or a device is opened without waiting for its other end (the caller looks at what it
// got before it reads). Others may read the file while it is open, but not write it where the
// system can prevent that.
Handle openForReading(const std::string& path);

// Opens an existing regular file for reading beside a handle of this process that writes it
// (a plain open for reading would not share writing on Windows).
Handle openForReadingBesideWriter(const std::string& path);

// Opens an existing file for writing, without truncating it and, as openForReading(), never
// through a link at its own name. Never waits: a FIFO with no reader fails at once. As
// openForReading() for what others may do.
Handle openForWriting(const std::string& path);

// Creates a new file at path for writing that only the user may open (mode 0600 on POSIX);
// fails when the name exists in any form, a symbolic link included, which is never followed.
Handle createNew(const std::string& path);

// Opens the file at path for writing, creating it (with the permissions of a new file) when
// missing; never truncates. Fails when the name leads to anything but a regular file or to
// nothing.
Handle openOrCreate(const std::string& path);

// Closes the file; false when the close reported a failure (some file systems report a
// failed write only there). The handle is closed either way.
bool close(Handle file);

// --- Reading and writing ---

// Reads up to size bytes at the current place; returns how many (0 at the end), -1 on failure.
std::int64_t read(Handle file, char* to, std::size_t size);
// Reads up to size bytes at offset, not moving the current place; fewer only at the end of the
// file. -1 on failure.
std::int64_t readAt(Handle file, char* to, std::size_t size, Offset offset);
// Writes up to size bytes at the current place; returns how many (at least 1 unless size is 0),
// -1 on failure. No room at all is a failure with an error of code kIoDiskFull.
std::int64_t write(Handle file, const char* from, std::size_t size);

// Moves the current place to offset; false on failure.
bool seek(Handle file, Offset offset);
// The current place, -1 on failure.
Offset position(Handle file);
// Cuts or extends the file to size bytes (the current place stays).
bool truncate(Handle file, Offset size);
// Tells the system that the file will be read once from start to end.
void adviseSequential(Handle file);
// Waits until the file's bytes and size are on the disk, so that a power cut after it keeps
// them (fsync; FlushFileBuffers). True where a file, such as a device, has nothing to sync.
bool sync(Handle file);
// Starts writing the size bytes from offset out to the disk without waiting, so that a sync
// later finds less to do; advice only.
void startWritingOut(Handle file, Offset offset, Offset size);

// --- Names ---

// Renames from over to, replacing an existing file to in one step.
bool replace(const std::string& from, const std::string& to);
// Whether replace() takes a target that the process holds open in one step (POSIX); Windows
// moves no file over an open one, and replace() then moves the old file aside first, which a
// power cut between the two moves would leave without its name.
bool replacesOpenFiles();
// Waits until the names in folder (files created, renamed or removed there) are on the disk:
// a rename is not kept by a power cut before this (fsync of the folder). True where the system
// keeps each rename at once (replace() writes through on Windows) or a folder cannot be synced
// (a file system without it, a folder the user may not read).
bool syncFolder(const std::string& folder);
bool remove(const std::string& path);

// Gives file the owner and permissions of the file at like, as far as the process may; never
// fails. Only file, an open file, is changed.
void copyOwnerAndMode(Handle file, const std::string& like);
// Gives file the permissions of a new file of the process (0666 less the umask on POSIX).
void giveNewFileMode(Handle file);
// Gives file, a new file that only the user may open, the access list and the extended
// attributes of the file at like (on POSIX all of its attributes, the ACL among them, and
// none that like lacks, such as an ACL the folder gives new files); file stays for the user
// alone until copyOwnerAndMode() gives it like's permission bits. False, with the error, when
// one cannot be copied: a replacement would then change who may read the file.
bool copyAccess(Handle file, const std::string& like);

// The names in a folder, "." and ".." left out, at most the first `most` that the system lists
// (so that a folder of a million names costs no more than one of `most`); false when it cannot
// be read.
bool namesIn(const std::string& folder, std::vector<std::string>& names,
             std::size_t most = SIZE_MAX);
// Removes the name at path when it is a regular file of the user's with no other name, and
// never follows a link there; false when it is anything else or cannot be removed.
bool removeOwnLoneFile(const std::string& path);

// Makes sure that the file can grow to size bytes without running out of room, without
// changing its bytes or its size, so that a crash never shows the room as bytes of the file.
// False with the error (kIoDiskFull for no room) when the room cannot be had; true without a
// reservation where the file system cannot make one.
bool reserve(Handle file, Offset size);

// --- Mapping ---

// Maps the first size bytes (more than 0) of a regular file open for reading into memory,
// read-only: pages that the system fills from the file when they are read and may drop again,
// which cost no memory of the process's own however large the file is. nullptr when the file
// cannot be mapped. The view stays valid after the handle is closed, until unmap().
//
// Should another program cut the file shorter while it is mapped (POSIX allows it; Windows
// refuses to cut a mapped file), its bytes past the new end read as zeros instead of ending
// the process, and viewIntact() says that they were not the file's.
const char* mapForReading(Handle file, std::size_t size);
// Whether every byte read from the view so far was the file's.
bool viewIntact(const char* view);
void unmap(const char* view, std::size_t size);

// --- Pages of memory ---

// Memory in whole pages straight from the system, for the arrays that grow to hundreds of
// megabytes: pages never written take no memory, and on Linux a block grows by moving its
// pages, not by copying its bytes. A failure leaves the system's error for lastError().

// The size of one page.
std::size_t pageSize();
// A new block of bytes (whole pages) of zeros; nullptr when the system gives none.
void* reservePages(std::size_t bytes);
// The block of oldBytes (from reservePages()) made bytes long with its content kept, maybe at
// another place; nullptr, with the old block as it was, when the system gives no room.
void* growPages(void* block, std::size_t oldBytes, std::size_t bytes);
void releasePages(void* block, std::size_t bytes);
// Asks for a block to be kept in huge pages where the system has them: advice only.
void adviseHugePages(void* block, std::size_t bytes);

// --- Locks ---

// Locks that only the user's own processes can take, which every instance of the program
// respects; nobody else can hold them to stop a save. On POSIX a lock is a file of its own,
// never the target nor its folder, in a folder of the user's that only the user may enter
// ($XDG_RUNTIME_DIR/lumetra-locks, else lumetra-locks-<uid> in the temporary folder, made 0700
// and refused unless it is the user's with no access for others), named by what it stands for;
// the last holder removes it. On Windows the file's own byte lock and named mutexes of the
// session. None takes or waits on anything but the lock itself.
enum class LockTry { Taken, Held, Failed };

// The lock of the existing regular file at path, whose identity info gives. kNoHandle, with
// the error, when there is none to have.
Handle openFileLock(const std::string& path, const FileInfo& info);
// Tries once to take it; never waits. A lock that its last holder removed meanwhile is
// opened again in place of lock.
LockTry tryFileLock(Handle& lock);
// Releases the lock and closes it.
void releaseFileLock(Handle lock);

// A new-file lock: one for a file that does not exist yet, by the folder it would go into and its
// name; kNoHandle when there is none to have. tryNewFileLock() takes it, releaseNewFileLock()
// releases and closes it.
Handle openNewFileLock(const std::string& folder, const std::string& name);
LockTry tryNewFileLock(Handle& lock);
void releaseNewFileLock(Handle lock);

// Whether a termination signal (see catchTerminationSignals()) has come and not yet been
// read. Never waits.
bool terminationRequested();

// --- Paths ---

// The place of the last folder separator in path ("/"; "\", "/" or ":" on Windows), npos when
// it has none.
std::size_t lastSeparator(const std::string& path);

// --- The process ---

// The full path of the running program file.
std::string programFile();
// The folder of the program file, ending with its separator: the path cut after the last
// separator of the system ("/"; "\" or ":" on Windows).
std::string programFolder();

// The guards the process takes before anything else: a write past the file size limit fails
// with an error (kIoDiskFull) instead of ending the process. Calling it again changes nothing.
void prepareProcess();

// Catches the termination signals, the requests from outside to end the program (SIGTERM, SIGHUP
// and SIGINT on POSIX), so that it can close as if the user had asked: returns a handle that
// becomes readable, one byte per request, once one has come; kNoHandle where the system sends
// none this way (Windows ends a session through a message that Qt delivers). The first call
// installs the catch; later calls give the same handle.
Handle catchTerminationSignals();

// --- Window system ---

// The name of the platform plugin that the toolkit starts on this system when nothing chooses
// another: "xcb" (X11) on POSIX, "windows" on Windows.
const char* defaultWindowSystem();

// --- Fonts ---

// Loads the system's fontconfig configuration (the one FONTCONFIG_FILE names, else the
// library's default file, with everything it includes: the aliases, every font folder) and
// makes it the process's current one, before anything else has asked fontconfig for a font.
// Unlike the library's own start-up, which is then skipped, it parses no file beyond those:
// that start-up also reads every configuration template the library ships, for their
// descriptions alone. It acts once in a process: false, with nothing changed, on later
// calls, where the system has no fontconfig (Windows) or the configuration does not load; the
// library then starts as it would.
bool useSystemFontConfiguration();

} // namespace lumetra::platform::sys
