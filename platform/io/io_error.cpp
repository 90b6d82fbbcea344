#include "platform/io/io_error.h"

#include "platform/io/file_name.h"
#include "platform/sys/system.h"

namespace lumetra::platform {

namespace {

bool isFolder(const std::string& path) {
    sys::FileInfo info;
    // A removed folder can still be reached as the working directory: it has no links left.
    return sys::infoOf(path, info) && info.type == sys::FileType::Folder && info.links > 0;
}

} // namespace

std::string ioErrorMessage(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

InOutError ioError(int code) {
    return InOutError(code, ioErrorMessage(code));
}

InOutError ioErrorFromSystem(int systemError) {
    if (const int code = sys::ioCodeOf(systemError); code != 0)
        return ioError(code);
    return InOutError(systemError, "I/O error " + std::to_string(systemError));
}

InOutError lastIoError() {
    return ioErrorFromSystem(sys::lastError());
}

InOutError openError(int systemError, const std::string& path) {
    if (sys::ioCodeOf(systemError) == kIoFileNotFound && !isFolder(folderOf(path)))
        return ioError(kIoInvalidFilename);
    return ioErrorFromSystem(systemError);
}

} // namespace lumetra::platform
