// Helpers shared by the raster primitives (not part of the engine's API).
#pragma once

#include "kx_color.h"

#include <cstddef>
#include <cstdint>

// The row `r` of a rectangle with the given first byte and stride.
template <typename Byte>
inline Byte* Kx_RowAt(Byte* first, int stride, int r) {
    return first + static_cast<ptrdiff_t>(stride) * r;
}

// Component counts the fixed-count entries and the working arrays accept.
inline bool Kx_ValidComponents(int n) {
    return n >= 1 && n <= Kx_MaxColorComponents;
}

// Over: s + ((d x (256 - sa)) >> 8), low 8 bits.
inline uint8_t Kx_OverByte(int s, int d, int sa) {
    return static_cast<uint8_t>(s + ((d * (256 - sa)) >> 8));
}

// The solid colour painted over a four-byte pixel with coverage c.
inline void Kx_ColorOverPixel(const uint8_t* color, int c, uint8_t* d) {
    int keep = 256 - c;
    d[0] = static_cast<uint8_t>(((d[0] * keep) >> 8) + c);
    for (int k = 1; k < 4; k++)
        d[k] = static_cast<uint8_t>((((d[k] - color[k - 1]) * keep) >> 8) + color[k - 1]);
}
