#include "platform/sys/serial.h"

namespace lumetra::platform::sys {

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string&, std::int64_t,
                                                 SerialFailure& failure, int& systemError,
                                                 std::string& detail) {
    failure = SerialFailure::Missing;
    systemError = 0;
    detail.clear();
    return nullptr;
}

SerialDevice::~SerialDevice() = default;

std::int64_t SerialDevice::read(char*, std::size_t) {
    return -1;
}

void SerialDevice::wake() {}

std::int64_t SerialDevice::write(const char*, std::size_t, int) {
    return -1;
}

std::vector<std::string> serialDeviceNames() {
    return {};
}

} // namespace lumetra::platform::sys
