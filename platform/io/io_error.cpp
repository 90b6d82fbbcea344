/*
 * Turns I/O codes and raw system errors into exception objects that carry a code and a message. A
 * system error goes through sys::ioCodeOf() first: one it maps gets the worded message of its I/O
 * code, the rest keep their own number. The functions return the exception instead of throwing it,
 * so a caller can still release its file before the throw, as LineReader::fill() does.
 */
#include "platform/io/io_error.h"

#include "platform/io/file_name.h"
#include "platform/io/file_path.h"
#include "platform/sys/system.h"

namespace lumetra::platform {

// The codes that the system interface's table gives are these.
static_assert(kIoFileNotFound == sys::kIoFileNotFound);
static_assert(kIoInvalidFilename == sys::kIoInvalidFilename);
static_assert(kIoTooManyOpenFiles == sys::kIoTooManyOpenFiles);
static_assert(kIoAccessDenied == sys::kIoAccessDenied);
static_assert(kIoDiskFull == sys::kIoDiskFull);

namespace {

// False also when infoOf() fails, so a folder that cannot be looked up counts as missing.
bool isFolder(const std::string& path) {
    sys::FileInfo info;
    // A removed folder can still be reached as the working directory: it has no links left.
    return sys::infoOf(path, info) && info.type == sys::FileType::Folder && info.links > 0;
}

} // namespace

std::string ioErrorMessage(int code) {
    switch (code) {
    case kIoFileNotFound:
        return "File not found";
    case kIoInvalidFilename:
        return "Invalid filename";
    case kIoTooManyOpenFiles:
        return "Too many open files";
    case kIoAccessDenied:
        return "File access denied";
    case kIoReadBeyondEnd:
        return "Read beyond end of file";
    case kIoDiskFull:
        return "Disk full";
    case kIoInvalidNumeric:
        return "Invalid numeric input";
    default:
        // kIoFileNotOpen has no case above, so 103 ends here as "I/O error 103".
        return "I/O error " + std::to_string(code);
    }
}

InOutError ioError(int code) {
    return InOutError(code, ioErrorMessage(code));
}

InOutError ioErrorFromSystem(int systemError) {
    if (const int code = sys::ioCodeOf(systemError); code != 0)
        return ioError(code);
    // Built without ioError(), whose switch would give the number the text of an unrelated I/O
    // code.
    return InOutError(systemError, "I/O error " + std::to_string(systemError));
}

InOutError lastIoError() {
    // Must run before any other system call, even a close, that could replace the last error.
    return ioErrorFromSystem(sys::lastError());
}

InOutError openError(int systemError, const std::string& path) {
    // For a missing "a/b.txt" this gives code 3 when folder "a" is missing too, and code 2 when
    // "a" exists. The error comes in as a parameter, so the lookup in isFolder() cannot disturb
    // it.
    if (sys::ioCodeOf(systemError) == kIoFileNotFound && !isFolder(folderOf(path)))
        return ioError(kIoInvalidFilename);
    return ioErrorFromSystem(systemError);
}

FileRefusal othersLinkRefused(const std::string& path) {
    return FileRefusal(kIoAccessDenied, shownPath(path) +
                                            " is a link of another user in a shared folder: "
                                            "it is not followed");
}

FileRefusal othersFileRefused(const std::string& path) {
    return FileRefusal(kIoAccessDenied, shownPath(path) +
                                            " belongs to another user in a shared folder: "
                                            "it is not written");
}

FileRefusal notRegularRefused(const std::string& path, const sys::FileInfo& info) {
    // The last branch takes every remaining kind, so the caller must have ruled out regular files.
    const char* const kind = info.special == sys::Special::Fifo     ? "a FIFO"
                             : info.special == sys::Special::Socket ? "a socket"
                                                                    : "a device";
    return FileRefusal(kIoAccessDenied, shownPath(path) + " is " + kind + ", not a regular file");
}

FileRefusal fileHeldRefused(const std::string& path) {
    return FileRefusal(32, "Another program of yours holds " + shownPath(path));
}

FileRefusal fileChangedRefused(const std::string& path) {
    // Shares its code with ioError(kIoReadBeyondEnd) but not its text, so the code alone does not
    // tell them apart.
    return FileRefusal(kIoReadBeyondEnd, shownPath(path) + " changed while it was read");
}

} // namespace lumetra::platform
