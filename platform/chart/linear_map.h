#pragma once

namespace lumetra::platform {

// An affine map from values to pixels: pixel = pixel0 + (value - value0) * scale.
struct LinearMap {
    double value0 = 0;
    double pixel0 = 0;
    double scale = 0;

    double pixel(double value) const { return pixel0 + (value - value0) * scale; }
    // The inverse; value0 when the map is degenerate (scale 0).
    double value(double pixel) const;
};

// Pixel coordinates far beyond any drawing surface are held at this distance, which keeps
// them in int range while leaving the visible part of a line unchanged.
inline constexpr int kPixelLimit = 1'000'000'000;

// The integer pixel of a coordinate: nearest, halves upwards, limited to +-kPixelLimit
// (NaN counts as -kPixelLimit). Every point of a line is snapped with this one function, so
// any two ways of building the line agree on where its points are. Inline: it runs for every
// point drawn.
inline int snapPixel(double px) {
    // floor(px + 0.5), by truncation and a correction below zero: on the x86-64 baseline
    // (without SSE4.1's rounding instruction) std::floor is a library call.
    const double r = px + 0.5;
    if (!(r > -kPixelLimit))
        return -kPixelLimit;
    if (!(r < kPixelLimit))
        return kPixelLimit;
    const int t = int(r);
    return t - (double(t) > r ? 1 : 0);
}

} // namespace lumetra::platform
