// The user's folders on POSIX, by the XDG base directory and user directory conventions.
#include "platform/sys/user_folders.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra::platform::sys {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $HOME, or the home folder of the user's account when it is unset; empty when neither names
// an absolute path.
std::string home() {
    std::string path = environment("HOME");
    if (path.empty() || path.front() != '/') {
        const passwd* account = ::getpwuid(::getuid());
        path = account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
    }
    return path.empty() || path.front() != '/' ? std::string() : withoutTrailingSlashes(path);
}

// A base folder variable: used when it holds an absolute path (a relative one is invalid, and
// ignored), else home + fallback.
std::string baseFolder(const char* variable, const char* fallback) {
    const std::string value = environment(variable);
    if (!value.empty() && value.front() == '/')
        return withoutTrailingSlashes(value);
    const std::string user = home();
    return user.empty() ? std::string() : user + fallback;
}

// XDG_PICTURES_DIR as user-dirs.dirs sets it: a line XDG_PICTURES_DIR="$HOME/..." or
// XDG_PICTURES_DIR="/...", with \ escaping the next character, as the shell that reads the file
// takes it. Empty when the file sets none.
std::string picturesOfUserDirs(const std::string& settings, const std::string& user) {
    std::ifstream file(settings + "/user-dirs.dirs");
    std::string line;
    std::string found;
    constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
    while (std::getline(file, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.substr(0, key.size()) != key)
            continue;
        rest.remove_prefix(key.size());
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                value += rest[++i];
            } else if (rest[i] == '"') {
                closed = true;
                break;
            } else {
                value += rest[i];
            }
        }
        if (!closed)
            continue;
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (user.empty())
                continue;
            value = user + value.substr(5);
        }
        if (!value.empty() && value.front() == '/')
            found = withoutTrailingSlashes(value); // the last setting counts, as in the shell
    }
    return found;
}

std::string pictures() {
    const std::string user = home();
    const std::string settings = baseFolder("XDG_CONFIG_HOME", "/.config");
    std::string folder = settings.empty() ? std::string() : picturesOfUserDirs(settings, user);
    if (folder.empty()) {
        const std::string value = environment("XDG_PICTURES_DIR");
        if (!value.empty() && value.front() == '/')
            folder = withoutTrailingSlashes(value);
    }
    if (folder.empty() && !user.empty())
        folder = user + "/Pictures";
    return folder;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string programUserFolder(UserFolder kind, const std::string& program) {
    std::string base;
    std::string name = lowerCase(program);
    switch (kind) {
    case UserFolder::Settings:
        base = baseFolder("XDG_CONFIG_HOME", "/.config");
        break;
    case UserFolder::Data:
        base = baseFolder("XDG_DATA_HOME", "/.local/share");
        break;
    case UserFolder::Pictures:
        base = pictures();
        name = program;
        break;
    }
    if (base.empty())
        return {};
    return (base == "/" ? "" : base) + "/" + name;
}

bool makeFolders(const std::string& path, bool privateToUser) {
    if (path.empty())
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !makeFolders(path.substr(0, slash), privateToUser))
        return false;
    if (::mkdir(path.c_str(), privateToUser ? 0700 : 0777) == 0)
        return true;
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool setWorkingFolder(const std::string& path) {
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

char folderSeparator() {
    return '/';
}

bool pluginsBesideProgram() {
    return false;
}

} // namespace lumetra::platform::sys
