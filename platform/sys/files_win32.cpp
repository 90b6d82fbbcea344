// Files on Windows: what a path or a handle is, opening, reading, writing, flushing and
// replacing files, their owner and mode, the names in a folder.
#include "platform/sys/win32_common.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumetra::platform::sys {

HANDLE refusePipe(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE && call(now().GetFileType)(h) == FILE_TYPE_PIPE) {
        call(now().CloseHandle)(h);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

namespace {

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

// Whole calls of at most this many bytes: ReadFile and WriteFile count in 32 bits.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD transferSize(std::size_t size) {
    return static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
}

// Others may read a file while we have it open, and rename or remove its name (so that a save
// can replace a file that a lock holds open), but not write it.
constexpr DWORD kShareReadAndName = FILE_SHARE_READ | FILE_SHARE_DELETE;

} // namespace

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

} // namespace lumetra::platform::sys
