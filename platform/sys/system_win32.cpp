// The system interface on Windows (Win32).
#include "platform/sys/system.h"
#include "platform/sys/system_calls.h"
#include "platform/sys/system_calls_win32.h"
#include "platform/sys/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::platform::sys {

namespace win32 {
Calls& now() {
    static Calls calls;
    return calls;
}
} // namespace win32

using win32::call;
using win32::now;

// The system's declarations carry attributes (nonnull, access) that a pointer's type drops.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

const std::vector<calls::Entry>& calls::entries() {
    static const std::vector<Entry> table = {
#define LUMETRA_ENTRY(name)                                                                        \
    {#name, reinterpret_cast<Function>(&::name), [](Function f) {                                  \
         now().name.store(reinterpret_cast<decltype(&::name)>(f), std::memory_order_relaxed);      \
     }},
        LUMETRA_WIN32_CALLS(LUMETRA_ENTRY)
#undef LUMETRA_ENTRY
    };
    return table;
}

#pragma GCC diagnostic pop

namespace {

HANDLE native(Handle file) {
    return reinterpret_cast<HANDLE>(file);
}

Handle opened(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

// Paths of this many characters or more reach the system only in their "\\?\" form.
constexpr std::size_t kLongPath = MAX_PATH - 12; // a folder's limit: room for an 8.3 name

// The full form of a path, "." and ".." resolved and "/" turned into "\\".
bool fullForm(const std::wstring& name, std::wstring& out) {
    DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    out.assign(n, L'\0');
    n = ::GetFullPathNameW(name.c_str(), n, out.data(), nullptr);
    if (n == 0 || n >= out.size())
        return false;
    out.resize(n);
    return true;
}

// Paths are UTF-8; the system takes UTF-16. A name that is not UTF-8 cannot name a file. A long
// path goes in its "\\?\" form, which takes up to 32767 characters where the plain form stops
// at MAX_PATH (unless the system has long paths switched on), whether the program's manifest
// says it knows them or not.
bool wide(const std::string& path, std::wstring& out) {
    if (!utf16Of(path, out))
        return false;
    if (out.empty())
        return true;
    if (out.rfind(L"\\\\?\\", 0) == 0 || out.rfind(L"\\\\.\\", 0) == 0)
        return true; // already in a form the system takes as it is
    std::wstring full;
    if (!fullForm(out, full) || full.size() < kLongPath)
        return true;
    if (full.rfind(L"\\\\", 0) == 0) // \\server\share\... becomes \\?\UNC\server\share\...
        out = L"\\\\?\\UNC\\" + full.substr(2);
    else
        out = L"\\\\?\\" + full;
    return true;
}

// No name is longer than 255, nor a plain path (which wide() leaves only to short ones) of
// MAX_PATH characters or more: such a path fails as too long before the system sees it (Wine
// would take it and say the file is missing).
bool withinLimits(const std::wstring& name) {
    if (name.rfind(L"\\\\?\\", 0) != 0) {
        const DWORD full = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
        if (full > MAX_PATH) { // the count includes the terminating null
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    std::size_t part = 0;
    for (const wchar_t c : name) {
        part = c == L'\\' || c == L'/' ? 0 : part + 1;
        if (part > 255) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    return true;
}

// An empty path names nothing.
HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    std::wstring name;
    if (!wide(path, name))
        return INVALID_HANDLE_VALUE;
    if (name.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!withinLimits(name))
        return INVALID_HANDLE_VALUE;
    return call(now().CreateFileW)(name.c_str(), access, share, nullptr, disposition, flags,
                                   nullptr);
}

// A pipe may wait for its other end: the file layer never opens one.
HANDLE refusePipe(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE && call(now().GetFileType)(h) == FILE_TYPE_PIPE) {
        call(now().CloseHandle)(h);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool fill(HANDLE h, FileInfo& info) {
    info = FileInfo{};
    // Ownership decides nothing here: a replaced file keeps its owner and access list.
    info.ownedByUser = true;
    if (const DWORD type = call(now().GetFileType)(h); type != FILE_TYPE_DISK) {
        info.type = FileType::Other; // a device such as NUL or COM1, a pipe
        info.special = type == FILE_TYPE_PIPE ? Special::Fifo : Special::Device;
        info.links = 1;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION data;
    if (!call(now().GetFileInformationByHandle)(h, &data))
        return false;
    info.type = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::Folder
                                                                        : FileType::Regular;
    info.size = static_cast<Offset>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    info.links = data.nNumberOfLinks;
    info.volume = data.dwVolumeSerialNumber;
    info.index = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    return true;
}

// Windows locks are mandatory: a lock on the file's bytes would stop our own reads and writes
// through other handles. Every instance locks this one byte far past any data instead, which
// makes the lock advisory.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// Whole calls of at most this many bytes: ReadFile and WriteFile count in 32 bits.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD transferSize(std::size_t size) {
    return static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
}

// Others may read a file while we have it open, and rename or remove its name (so that a save
// can replace a file that a lock holds open), but not write it.
constexpr DWORD kShareReadAndName = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The full form of a path: Wine's replace call refuses relative names.
bool fullName(const std::string& path, std::wstring& out) {
    std::wstring name;
    if (!wide(path, name))
        return false;
    if (name.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return fullForm(name, out);
}

} // namespace

int lastError() {
    return static_cast<int>(::GetLastError());
}

int ioCodeOf(int systemError) {
    // The table's first codes are Windows' own; names that cannot be files are code 3, as on
    // POSIX; any other code reaches the message as it is, such as 32 when another program
    // holds the file open for writing.
    switch (static_cast<DWORD>(systemError)) {
    case ERROR_FILE_NOT_FOUND:
        return kIoFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:         // characters no file name may hold
    case ERROR_FILENAME_EXCED_RANGE: // a name too long
        return kIoInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
        return kIoTooManyOpenFiles;
    case ERROR_ACCESS_DENIED: // also a folder opened as a file
        return kIoAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
    case ERROR_FILE_TOO_LARGE:
        return kIoDiskFull;
    default:
        return 0;
    }
}

bool isNameTaken(int systemError) {
    return systemError == ERROR_FILE_EXISTS || systemError == ERROR_ALREADY_EXISTS;
}

std::size_t lastSeparator(const std::string& path) {
    // "/" too: Qt gives paths with it, and Windows takes it.
    return path.find_last_of("\\/:");
}

bool infoOf(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    // No access but the attributes: works for folders, and whatever others share.
    const HANDLE h = createFile(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool filled = fill(h, info);
    const DWORD error = ::GetLastError();
    call(now().CloseHandle)(h);
    ::SetLastError(error);
    return filled;
}

bool infoOf(Handle file, FileInfo& info) {
    return fill(native(file), info);
}

bool othersNameInSharedFolder(const std::string&) {
    return false; // no sticky folders here
}

namespace {

std::string linkTarget(const std::string& path) {
    std::wstring name;
    if (!wide(path, name) || name.empty())
        return path;
    const DWORD attributes = call(now().GetFileAttributesW)(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    const HANDLE h = call(now().CreateFileW)(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path; // a dangling link: writing the name goes through it anyway
    std::wstring target(MAX_PATH, L'\0');
    DWORD n = call(now().GetFinalPathNameByHandleW)(h, target.data(),
                                                    static_cast<DWORD>(target.size()), 0);
    if (n >= target.size()) {
        target.resize(n + 1);
        n = call(now().GetFinalPathNameByHandleW)(h, target.data(),
                                                  static_cast<DWORD>(target.size()), 0);
    }
    call(now().CloseHandle)(h);
    if (n == 0 || n >= target.size())
        return path;
    target.resize(n);
    // The name comes back in the form "\\?\C:\...", which only wide calls take.
    if (target.rfind(L"\\\\?\\UNC\\", 0) == 0)
        target = L"\\\\" + target.substr(8);
    else if (target.rfind(L"\\\\?\\", 0) == 0)
        target.erase(0, 4);
    return utf8Of(target);
}

} // namespace

bool finalPath(const std::string& path, std::string& to) {
    to = linkTarget(path);
    return true;
}

bool mayWrite(const std::string& path) {
    std::wstring name;
    if (!wide(path, name))
        return false;
    const DWORD attributes = call(now().GetFileAttributesW)(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // The read-only mark. No trial open: it would clash with the program's own lock on the
        // file; what the access list or another program's sharing refuses, the replace call
        // reports.
        if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
            return true;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A folder's read-only mark says nothing about the files in it; its access list does.
    const HANDLE h = call(now().CreateFileW)(
        name.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    call(now().CloseHandle)(h);
    return true;
}

Handle openForReading(const std::string& path) {
    return opened(refusePipe(createFile(path, GENERIC_READ, kShareReadAndName, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN)));
}

Handle openForReadingBesideWriter(const std::string& path) {
    return opened(refusePipe(createFile(path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING)));
}

Handle openForWriting(const std::string& path) {
    return opened(refusePipe(createFile(path, GENERIC_WRITE, kShareReadAndName, OPEN_EXISTING)));
}

Handle createNew(const std::string& path) {
    return opened(createFile(path, GENERIC_WRITE, kShareReadAndName, CREATE_NEW));
}

Handle openOrCreate(const std::string& path) {
    // A lock's handle: it stays open while the file is written and replaced through others.
    const HANDLE h = createFile(
        path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE)
        return kNoHandle;
    FileInfo info;
    if (!fill(h, info) || info.type != FileType::Regular) {
        const DWORD error = info.type == FileType::Regular ? ::GetLastError() : ERROR_ACCESS_DENIED;
        call(now().CloseHandle)(h);
        ::SetLastError(error);
        return kNoHandle;
    }
    return opened(h);
}

bool close(Handle file) {
    return call(now().CloseHandle)(native(file)) != 0;
}

std::int64_t read(Handle file, char* to, std::size_t size) {
    DWORD got = 0;
    if (!call(now().ReadFile)(native(file), to, transferSize(size), &got, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return got;
}

std::int64_t readAt(Handle file, char* to, std::size_t size, Offset offset) {
    // A read at an offset also moves the current place of a handle opened for synchronous use:
    // the place is put back under a lock, so that callers on several threads each see their
    // own bytes and the reader after them its place. The system serialises reads on such a
    // handle anyway; the callers' work on the bytes still runs in parallel.
    static std::mutex placeLock;
    const std::lock_guard<std::mutex> hold(placeLock);
    const Offset place = position(file);
    if (place < 0)
        return -1;
    std::size_t done = 0;
    bool failed = false;
    while (done < size) {
        OVERLAPPED at{};
        const auto from = static_cast<std::uint64_t>(offset) + done;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        if (!call(now().ReadFile)(native(file), to + done, transferSize(size - done), &got, &at)) {
            failed = ::GetLastError() != ERROR_HANDLE_EOF;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    const DWORD error = ::GetLastError();
    if (!seek(file, place))
        return -1;
    ::SetLastError(error);
    return failed ? -1 : static_cast<std::int64_t>(done);
}

std::int64_t write(Handle file, const char* from, std::size_t size) {
    if (size == 0)
        return 0;
    DWORD written = 0;
    if (!call(now().WriteFile)(native(file), from, transferSize(size), &written, nullptr))
        return -1;
    if (written == 0) {
        ::SetLastError(ERROR_DISK_FULL); // nothing taken: no room
        return -1;
    }
    return written;
}

bool seek(Handle file, Offset offset) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return call(now().SetFilePointerEx)(native(file), to, nullptr, FILE_BEGIN) != 0;
}

Offset position(Handle file) {
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    if (!call(now().SetFilePointerEx)(native(file), zero, &at, FILE_CURRENT))
        return -1;
    return at.QuadPart;
}

bool truncate(Handle file, Offset size) {
    const Offset place = position(file);
    if (place < 0 || !seek(file, size))
        return false;
    const bool cut = call(now().SetEndOfFile)(native(file)) != 0;
    const DWORD error = ::GetLastError();
    seek(file, place);
    ::SetLastError(error);
    return cut;
}

void adviseSequential(Handle) {
    // Said at the open: FILE_FLAG_SEQUENTIAL_SCAN.
}

bool sync(Handle file) {
    if (call(now().GetFileType)(native(file)) != FILE_TYPE_DISK)
        return true; // a device such as NUL or COM1
    return call(now().FlushFileBuffers)(native(file)) != 0;
}

bool replace(const std::string& from, const std::string& to) {
    std::wstring source, target;
    if (!fullName(from, source) || !fullName(to, target))
        return false;
    // Another program's handle that does not share deletion stops any replace: that is
    // reported as the sharing violation it is (the move would call it a denied access).
    const HANDLE probe = call(now().CreateFileW)(
        target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE)
        call(now().CloseHandle)(probe);
    else if (::GetLastError() == ERROR_SHARING_VIOLATION)
        return false;
    // The move that replaces in one step. (ReplaceFileW would keep the old file's access list,
    // but under Wine it refuses a new file that a lock holds open and leaves a file of its own
    // behind when it fails.)
    // Each move returns once it is on the disk: there is no folder to sync after it.
    constexpr DWORD kThrough = MOVEFILE_WRITE_THROUGH;
    if (call(now().MoveFileExW)(source.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | kThrough))
        return true;
    DWORD error = ::GetLastError();
    const DWORD attributes = call(now().GetFileAttributesW)(target.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::SetLastError(error);
        return false;
    }
    // Windows replaces no file that is open, and the save's own lock holds the old file open
    // (sharing deletion): the old file steps aside under a name of its own, the new one takes
    // its name, and the old one goes once the last handle on it closes. Its name is new each
    // time: the one of the save before may still be waiting for that handle to close.
    static std::atomic<unsigned> asides{0};
    const std::wstring aside = source + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(asides.fetch_add(1)) + L".old";
    if (!call(now().MoveFileExW)(target.c_str(), aside.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | kThrough))
        return false;
    if (!call(now().MoveFileExW)(source.c_str(), target.c_str(), kThrough)) {
        error = ::GetLastError();
        call(now().MoveFileExW)(aside.c_str(), target.c_str(), kThrough);
        ::SetLastError(error);
        return false;
    }
    call(now().DeleteFileW)(aside.c_str());
    return true;
}

void startWritingOut(Handle, Offset, Offset) {
    // The system's lazy writer does it already; FlushFileBuffers waits for the rest.
}

bool replacesOpenFiles() {
    return false;
}

bool syncFolder(const std::string&) {
    return true; // replace() moves through to the disk; a folder has no handle to flush here
}

bool remove(const std::string& path) {
    std::wstring name;
    return wide(path, name) && call(now().DeleteFileW)(name.c_str()) != 0;
}

void copyOwnerAndMode(Handle file, const std::string& like) {
    // The marks a user may have set on the old file; the new one has the access list that the
    // folder gives new files.
    std::wstring name;
    if (!wide(like, name))
        return;
    const DWORD attributes = call(now().GetFileAttributesW)(name.c_str());
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kKept) == 0)
        return;
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes & kKept;
    call(now().SetFileInformationByHandle)(native(file), FileBasicInfo, &info, sizeof info);
}

void giveNewFileMode(Handle) {
    // A new file has the access list that its folder gives new files already.
}

bool copyAccess(Handle, const std::string&) {
    // The replacement has the access list that the folder gives new files, as a file that
    // Explorer or an editor saves does; the file system keeps no attributes of the POSIX kind.
    return true;
}

bool namesIn(const std::string& folder, std::vector<std::string>& names, std::size_t most) {
    names.clear();
    std::wstring pattern;
    if (!wide(folder, pattern))
        return false;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = call(now().FindFirstFileW)(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    std::size_t seen = 0;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(utf8Of(name));
    } while (++seen < most && call(now().FindNextFileW)(search, &found));
    call(now().FindClose)(search);
    return true;
}

bool removeOwnLoneFile(const std::string& path) {
    // The name itself, a link never followed.
    const HANDLE h = createFile(
        path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION data;
    bool removed = false;
    if (call(now().GetFileInformationByHandle)(h, &data) &&
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        data.nNumberOfLinks == 1) {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        removed =
            call(now().SetFileInformationByHandle)(h, FileDispositionInfo, &gone, sizeof gone) != 0;
    }
    call(now().CloseHandle)(h);
    return removed;
}

bool reserve(Handle file, Offset size) {
    LARGE_INTEGER current;
    if (!call(now().GetFileSizeEx)(native(file), &current))
        return false;
    if (size <= current.QuadPart)
        return true;
    // The room alone, the end where it is: it fails at once when the disk cannot hold it.
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = size;
    if (call(now().SetFileInformationByHandle)(native(file), FileAllocationInfo, &room,
                                               sizeof room))
        return true;
    // No reservation here (Wine has none): the write finds out.
    const DWORD error = ::GetLastError();
    return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION;
}

const char* mapForReading(Handle file, std::size_t size) {
    if (size == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HANDLE mapping =
        call(now().CreateFileMappingW)(native(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return nullptr;
    const void* const view = call(now().MapViewOfFile)(mapping, FILE_MAP_READ, 0, 0, size);
    // The view holds the mapping, which goes with it.
    const DWORD error = ::GetLastError();
    call(now().CloseHandle)(mapping);
    ::SetLastError(error);
    return static_cast<const char*>(view);
}

bool viewIntact(const char*) {
    return true; // a mapped file cannot be cut here
}

void unmap(const char* view, std::size_t) {
    call(now().UnmapViewOfFile)(view);
}

std::size_t pageSize() {
    SYSTEM_INFO system;
    call(now().GetSystemInfo)(&system);
    return system.dwPageSize;
}

void* reservePages(std::size_t bytes) {
    return call(now().VirtualAlloc)(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* growPages(void* block, std::size_t oldBytes, std::size_t bytes) {
    // No remapping here: the bytes move to a new block.
    void* const moved = reservePages(bytes);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(oldBytes, bytes));
    releasePages(block, oldBytes);
    return moved;
}

void releasePages(void* block, std::size_t) {
    call(now().VirtualFree)(block, 0, MEM_RELEASE);
}

void adviseHugePages(void*, std::size_t) {
    // Large pages need a privilege that a user's program does not hold.
}

Handle openFileLock(const std::string& path, const FileInfo&) {
    // Shares writing too: the file may be another instance's lock handle, open for writing.
    return opened(refusePipe(createFile(path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING)));
}

void releaseFileLock(Handle lock) {
    close(lock);
}

LockTry tryFileLock(Handle& file) {
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = kLockOffsetHigh;
    if (call(now().LockFileEx)(native(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                               1, 0, &at))
        return LockTry::Taken;
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::Held
                                                                      : LockTry::Failed;
}

Handle openNewFileLock(const std::string& folder, const std::string& name) {
    // A mutex named after the file's full path, letter case ignored as the file system does:
    // a folder cannot be locked here.
    std::wstring full;
    if (!fullName(folder + "\\" + name, full))
        return kNoHandle;
    ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : full)
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    wchar_t mutexName[64];
    ::swprintf(mutexName, 64, L"Local\\lumetra-save-%016llx",
               static_cast<unsigned long long>(hash));
    const HANDLE mutex = call(now().CreateMutexW)(nullptr, FALSE, mutexName);
    return mutex == nullptr ? kNoHandle : reinterpret_cast<Handle>(mutex);
}

LockTry tryNewFileLock(Handle& lock) {
    switch (call(now().WaitForSingleObject)(native(lock), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return LockTry::Taken;
    case WAIT_TIMEOUT:
        return LockTry::Held;
    default:
        return LockTry::Failed;
    }
}

void releaseNewFileLock(Handle lock) {
    call(now().ReleaseMutex)(native(lock));
    call(now().CloseHandle)(native(lock));
}

std::string programFile() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return {};
        if (n < name.size())
            return utf8Of(std::wstring_view(name.data(), n));
        name.resize(name.size() * 2);
    }
}

std::string programFolder() {
    const std::string file = programFile();
    const auto cut = file.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

void prepareProcess() {
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    // No system box may wait for the user: a drive without a medium fails the call instead.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The window is laid out with these faces; the program brings them in its fonts folder for
    // systems that lack them. Private to the process; the folder may be missing.
    std::wstring pattern;
    if (!wide(programFolder() + "fonts\\*.ttf", pattern))
        return;
    WIN32_FIND_DATAW found;
    const HANDLE search = call(now().FindFirstFileW)(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::wstring folder;
    wide(programFolder() + "fonts\\", folder);
    do {
        ::AddFontResourceExW((folder + found.cFileName).c_str(), FR_PRIVATE, nullptr);
    } while (call(now().FindNextFileW)(search, &found));
    call(now().FindClose)(search);
}

} // namespace lumetra::platform::sys
