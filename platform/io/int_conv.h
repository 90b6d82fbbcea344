#pragma once

#include "platform/io/error.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumetra::platform {

// The text form of one integer: leading spaces, then either an optionally signed decimal
// number or a hexadecimal number after "$", "x", "X", "0x" or "0X" (32-bit pattern, read as
// signed). Nothing may follow the digits. Returns nothing when the text is not such a number.
std::optional<std::int32_t> tryStrToInt(std::string_view text);

// The failure of converting text: Exception("'<text>' is not a valid integer value").
Exception notAnInteger(std::string_view text);

// As tryStrToInt, but throws notAnInteger(text).
std::int32_t strToInt(std::string_view text);

} // namespace lumetra::platform
