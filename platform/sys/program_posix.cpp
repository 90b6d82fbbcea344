// The process on POSIX: the running program's file and folder, and the guards it takes at
// start-up.
#include "platform/sys/posix_common.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace lumetra::platform::sys {

namespace {

// The program's first argument as it was started, empty when it cannot be read.
std::string firstArgument() {
    std::string argument;
    if (FILE* line = std::fopen("/proc/self/cmdline", "re")) {
        for (int c; (c = std::fgetc(line)) != EOF && c != '\0';)
            argument += static_cast<char>(c);
        std::fclose(line);
    }
    return argument;
}

// Whether path leads to the running program file.
bool isProgramFile(const std::string& path) {
    struct stat running, at;
    return ::stat("/proc/self/exe", &running) == 0 && statAt(path, at) &&
           running.st_dev == at.st_dev && running.st_ino == at.st_ino;
}

// path without its "./" parts.
std::string withoutDots(const std::string& path) {
    std::string clean;
    clean.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 3, "/./") == 0)
            ++i; // the "/." goes, the "/" after it stays
        else
            clean += path[i];
    }
    return clean;
}

} // namespace

std::string programFile() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0 && static_cast<std::size_t>(n) < path.size()) {
        path.resize(static_cast<std::size_t>(n));
        return path;
    }
    // The system names no program file deeper than PATH_MAX: the path it was started by, when
    // that leads to the same file, from the working folder (which may be that deep) or the
    // folders of PATH.
    const std::string argument = firstArgument();
    if (argument.empty())
        return {};
    std::vector<std::string> candidates;
    if (argument.front() == '/') {
        candidates.push_back(argument);
    } else if (argument.find('/') != std::string::npos) {
        if (char* const current = ::getcwd(nullptr, 0)) {
            candidates.push_back(std::string(current) + "/" + argument);
            std::free(current);
        }
    } else if (const char* const folders = std::getenv("PATH")) {
        const std::string list = folders;
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t end = std::min(list.find(':', from), list.size());
            if (end > from && list[from] == '/')
                candidates.push_back(list.substr(from, end - from) + "/" + argument);
            from = end + 1;
        }
    }
    for (const std::string& candidate : candidates)
        if (isProgramFile(candidate))
            return withoutDots(candidate);
    return {};
}

std::string programFolder() {
    const std::string file = programFile();
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

void prepareProcess() {
    // A write past the file size limit must fail with an error the program reports, not end it.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace lumetra::platform::sys
