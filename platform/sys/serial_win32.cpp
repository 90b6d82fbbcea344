// Serial devices on Windows: the Win32 communications API, read with blocking ReadFile() calls
// that return after a short time without bytes, so that the reader can be stopped between
// two of them. (The overlapped forms and comm events are left alone: Wine does not deliver
// the received bytes through them.) The calls that open, read, write and close a port go
// through the table of calls (system_calls_win32.h); those that set the line up do not.
#include "platform/sys/serial.h"
#include "platform/sys/system_calls_win32.h"
#include "platform/sys/win32_text.h"

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <string_view>

namespace lumetra::platform::sys {

using win32::call;
using win32::now;

struct SerialDevice::State {
    std::string name;
    std::int64_t bitRate = 0;
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr; // the mutex that marks the port as this program's
    bool saved = false;     // before holds the port's settings before the open, put back at close
    DCB before{};
    HANDLE woken = nullptr; // the event that wake() and cancel() set, for pause()
    std::atomic<bool> cancelled{false};
};

namespace {

// The longest single WriteFile(), so that a cancel() is seen soon.
constexpr DWORD kWriteStepMs = 50;

// How long a read waits for bytes before it returns none.
constexpr DWORD kReadWaitMs = 20;

// COM1..COM9 open by their bare names too, COM10 and up only as devices: every COMn is opened
// as \\.\COMn. Any other name is taken as it stands.
std::wstring devicePath(const std::string& name) {
    std::wstring text;
    utf16Of(name, text); // a name that is not UTF-8 names no port: the open says so
    const bool com = text.size() > 3 && (text[0] == L'C' || text[0] == L'c') &&
                     (text[1] == L'O' || text[1] == L'o') && (text[2] == L'M' || text[2] == L'm') &&
                     text.find_first_not_of(L"0123456789", 3) == std::wstring::npos;
    return com ? L"\\\\.\\" + text : text;
}

SerialFailure failureOfOpen(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
        return SerialFailure::Missing;
    // A COM port carries no rights of users: access is denied when another program has it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return SerialFailure::InUse;
    default:
        return SerialFailure::Other;
    }
}

bool setTimeouts(HANDLE handle, DWORD writeMs) {
    COMMTIMEOUTS timeouts{};
    // Return at once with what has arrived; wait kReadWaitMs when nothing has.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadWaitMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = writeMs;
    return ::SetCommTimeouts(handle, &timeouts) != 0;
}

// The bytes written that the driver has not sent yet; 0 when it cannot tell.
DWORD pendingOutput(HANDLE handle) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(handle, &errors, &status) ? status.cbOutQue : 0;
}

void closeLine(SerialDevice::State& s) {
    if (s.port != INVALID_HANDLE_VALUE) {
        // What has not left by now would keep the close waiting for the device. (Only then:
        // under Wine the purge of a pseudo-terminal also drops what its other end has not
        // read yet.)
        if (pendingOutput(s.port) > 0)
            ::PurgeComm(s.port, PURGE_TXABORT | PURGE_TXCLEAR);
        if (s.saved)
            ::SetCommState(s.port, &s.before);
        s.saved = false;
        call(now().CloseHandle)(s.port);
        s.port = INVALID_HANDLE_VALUE;
    }
    if (s.claim != nullptr) {
        call(now().CloseHandle)(s.claim);
        s.claim = nullptr;
    }
}

// Opens the port of s; a failure closes what this open did.
SerialFailure openLine(SerialDevice::State& s, int& systemError) {
    systemError = 0;
    const auto fail = [&](SerialFailure why, DWORD error) {
        systemError = static_cast<int>(error);
        closeLine(s);
        return why;
    };
    if (s.name.empty())
        return SerialFailure::NoName;
    // Drivers give a COM port to one handle at a time, but Wine does not: a named mutex per
    // port keeps a second open of this program, in this process or another, out everywhere.
    std::wstring port = devicePath(s.name);
    for (wchar_t& c : port)
        c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towupper(c));
    const HANDLE claim =
        call(now().CreateMutexW)(nullptr, FALSE, (L"Local\\lumetra-serial-" + port).c_str());
    if (claim == nullptr)
        return fail(SerialFailure::Other, ::GetLastError());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        call(now().CloseHandle)(claim); // only this open's handle: the holder keeps its own
        return fail(SerialFailure::InUse, ERROR_ACCESS_DENIED);
    }
    s.claim = claim;
    // No sharing: the port is this process's alone.
    const HANDLE handle =
        call(now().CreateFileW)(devicePath(s.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return fail(error == ERROR_FILENAME_EXCED_RANGE ? SerialFailure::NameTooLong
                                                        : failureOfOpen(error),
                    error);
    }
    s.port = handle;
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(handle, &settings))
        return fail(SerialFailure::NotSerial, ::GetLastError());
    s.before = settings;
    s.saved = true;
    settings.BaudRate = static_cast<DWORD>(s.bitRate);
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    if (!::SetCommState(handle, &settings)) {
        const DWORD error = ::GetLastError();
        return fail(error == ERROR_INVALID_PARAMETER ? SerialFailure::BitRate
                                                     : SerialFailure::Other,
                    error);
    }
    DCB taken{};
    taken.DCBlength = sizeof taken;
    if (!::GetCommState(handle, &taken) || taken.BaudRate != settings.BaudRate)
        return fail(SerialFailure::BitRate, ERROR_INVALID_PARAMETER);
    if (!setTimeouts(handle, kWriteStepMs))
        return fail(SerialFailure::Other, ::GetLastError());
    // Room for 300 ms of a 2 Mbit/s device between two reads (a request the driver may round).
    ::SetupComm(handle, 64 * 1024, 4 * 1024);
    ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);
    return SerialFailure::None;
}

} // namespace

SerialDevice::SerialDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

SerialOpen SerialDevice::openSerial(const std::string& name, std::int64_t bitRate) {
    auto state = std::make_unique<State>();
    state->name = name;
    state->bitRate = bitRate;
    SerialOpen result;
    state->woken = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (state->woken == nullptr) {
        result.failure = SerialFailure::Other;
        result.systemError = static_cast<int>(::GetLastError());
        return result;
    }
    result.failure = openLine(*state, result.systemError);
    if (result.failure == SerialFailure::None)
        result.device.reset(new SerialDevice(std::move(state)));
    else
        call(now().CloseHandle)(state->woken);
    return result;
}

SerialDevice::~SerialDevice() {
    closeLine(*state_);
    call(now().CloseHandle)(state_->woken);
}

void SerialDevice::close() {
    closeLine(*state_);
}

SerialFailure SerialDevice::reopen() {
    closeLine(*state_);
    int error = 0;
    return openLine(*state_, error);
}

void SerialDevice::pause(int ms) {
    if (!state_->cancelled.load())
        ::WaitForSingleObject(state_->woken, static_cast<DWORD>(ms));
}

std::int64_t SerialDevice::read(char* to, std::size_t size) {
    State& s = *state_;
    if (s.port == INVALID_HANDLE_VALUE || s.cancelled.load())
        return -1;
    DWORD got = 0;
    const DWORD want = size > 1u << 20 ? 1u << 20 : static_cast<DWORD>(size);
    if (!call(now().ReadFile)(s.port, to, want, &got, nullptr))
        return -1;
    // A port that went away may go on returning no bytes (Wine, when a pseudo-terminal's
    // other end has closed): its state can no longer be read then.
    DWORD errors = 0;
    if (got == 0 && !::ClearCommError(s.port, &errors, nullptr))
        return -1;
    return got;
}

void SerialDevice::wake() {
    // A read returns after kReadWaitMs without bytes; only a pause waits longer.
    ::SetEvent(state_->woken);
}

void SerialDevice::cancel() {
    state_->cancelled.store(true);
    wake();
}

std::int64_t SerialDevice::write(const char* from, std::size_t size, int timeoutMs) {
    State& s = *state_;
    if (s.port == INVALID_HANDLE_VALUE || s.cancelled.load())
        return -1;
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    std::size_t written = 0;
    // In steps of at most kWriteStepMs each, so that a close gives the write up soon.
    while (written < size) {
        if (s.cancelled.load())
            return -1;
        DWORD put = 0;
        const std::size_t left = size - written;
        const DWORD chunk = left > 1u << 20 ? 1u << 20 : static_cast<DWORD>(left);
        if (!call(now().WriteFile)(s.port, from + written, chunk, &put, nullptr))
            return written > 0 ? static_cast<std::int64_t>(written) : -1;
        written += put;
        if (put == 0 && ::GetTickCount64() >= deadline)
            break;
    }
    // Until the bytes have left the driver's buffer, within the same time.
    for (DWORD pending; (pending = pendingOutput(s.port)) > 0;) {
        if (s.cancelled.load())
            return -1;
        if (::GetTickCount64() >= deadline)
            return static_cast<std::int64_t>(written) - static_cast<std::int64_t>(pending);
        ::Sleep(1);
    }
    return static_cast<std::int64_t>(written);
}

std::vector<std::string> serialDeviceNames() {
    std::vector<std::string> names;
    HKEY key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD valueNameSize = 256;
        wchar_t data[256];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, i, valueName, &valueNameSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::size_t length = dataSize / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0')
            --length;
        if (length > 0)
            names.push_back(utf8Of(std::wstring_view(data, length)));
    }
    ::RegCloseKey(key);
    return names;
}

} // namespace lumetra::platform::sys
