#pragma once

// The table of the system calls that the implementation of system.h makes (the *_posix.cpp and
// *_win32.cpp files of this folder) on files, locks, mappings and page memory, and of the calls
// that open, lock, wait on, read, write and close a serial port (serial_posix.cpp,
// serial_win32.cpp): each goes through its entry, which holds the system's own function unless a
// test has put another in its place. (What the process asks about itself, such as its umask or its
// program file, is asked directly.) A test makes one call fail that way (no room on the third
// write, an interrupted read, a rename refused) on every system, with no full disk, no process
// limit and no second user. The program itself never changes the table.
//
// An entry is named as the system names its call ("write", "WriteFile"); a function put in its
// place must have the call's own type, for which the real function is the model:
//
//     auto real = calls::real<decltype(::write)>("write");
//     calls::replace<decltype(::write)>("write", [](int fd, const void* from, size_t size) {...});
//
// Calls the system declares with a variable argument list are entries of a fixed form:
// "openat" is int(int, const char*, int, mode_t), "fcntl" int(int, int, int), "ioctl"
// int(int, unsigned long, void*) and "mremap" void*(void*, size_t, size_t, int).

#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform::sys::calls {

// Any function; an entry keeps it as its call's own type.
using Function = void (*)();

// The names of the entries.
std::vector<std::string> names();

// The system's own function for the entry, nullptr when there is no entry of that name.
Function real(std::string_view name);
template <class F> F* real(std::string_view name) {
    return reinterpret_cast<F*>(real(name));
}

// Puts function in place of the entry's (nullptr: the system's own again). False when there
// is no entry of that name.
bool replace(std::string_view name, Function function);
template <class F> bool replace(std::string_view name, F* function) {
    return replace(name, reinterpret_cast<Function>(function));
}

// Puts the system's own function back in every entry.
void restoreAll();

// One entry, for the implementations: its name, the real function, and how to put a function
// (of the call's type, carried as a Function) in its place.
struct Entry {
    const char* name;
    Function real;
    void (*put)(Function);
};
// The table of this system's implementation.
const std::vector<Entry>& entries();

} // namespace lumetra::platform::sys::calls
