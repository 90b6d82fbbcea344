#pragma once

// Integers kept in 16 bits while every one of them lies in 0..65535, else in 32 bits. The
// readings of an instrument mostly fit (an ADC of up to 16 bits, a clamped count), and half the
// bytes per reading is what lets a series of a billion readings stay in memory. Unsigned rather
// than signed 16 bits: readings played back are never negative, and a 16-bit converter's
// full scale reaches 65535.

#include <cstddef>
#include <cstdint>

namespace lumetra::platform {

inline constexpr std::int32_t kNarrowMax = 65535;
constexpr bool fitsNarrow(std::int32_t value) {
    return static_cast<std::uint32_t>(value) <= static_cast<std::uint32_t>(kNarrowMax);
}

// Values to read: one of the two pointers is set (neither for no values).
struct IntValues {
    const std::uint16_t* narrow = nullptr;
    const std::int32_t* wide = nullptr;

    IntValues() = default;
    IntValues(const std::uint16_t* n) : narrow(n) {} // NOLINT: either width reads alike
    IntValues(const std::int32_t* w) : wide(w) {}    // NOLINT

    std::int32_t operator[](std::size_t i) const { return narrow ? narrow[i] : wide[i]; }
    IntValues operator+(std::size_t i) const {
        return narrow ? IntValues(narrow + i) : IntValues(wide ? wide + i : nullptr);
    }
    // f(pointer) with the pointer of the width they have: for loops that should not ask for
    // the width at every value.
    template <class F> decltype(auto) visit(F&& f) const { return narrow ? f(narrow) : f(wide); }
};

// A buffer to fill with values, in one of the two widths: the narrow one takes only values for
// which fitsNarrow() holds.
struct IntBuffer {
    std::uint16_t* narrow = nullptr;
    std::int32_t* wide = nullptr;

    operator IntValues() const { // NOLINT
        return narrow ? IntValues(narrow) : IntValues(wide);
    }
    IntBuffer operator+(std::size_t i) const {
        return narrow ? IntBuffer{narrow + i, nullptr}
                      : IntBuffer{nullptr, wide ? wide + i : nullptr};
    }
    template <class F> decltype(auto) visit(F&& f) const { return narrow ? f(narrow) : f(wide); }
};

} // namespace lumetra::platform
