#include "platform/serial_decoder.h"

namespace lumetra::platform {

void SerialDecoder::feed(const char*, std::size_t, std::int64_t, ReceiveTotals&) {}

} // namespace lumetra::platform
