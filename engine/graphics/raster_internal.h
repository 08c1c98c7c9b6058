// Helpers shared by the raster primitives (not part of the engine's API).
#pragma once

#include "kx_color.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Calls f with std::integral_constant<int, n> for the counts that have
// unrolled instances (1 to 5), and with 0 (count taken at run time) for the
// others, so the n-component entries run as fast as the fixed ones.
template <typename F>
inline void Kx_WithFixedCount(int n, F f) {
    switch (n) {
    case 1: f(std::integral_constant<int, 1>()); break;
    case 2: f(std::integral_constant<int, 2>()); break;
    case 3: f(std::integral_constant<int, 3>()); break;
    case 4: f(std::integral_constant<int, 4>()); break;
    case 5: f(std::integral_constant<int, 5>()); break;
    default: f(std::integral_constant<int, 0>()); break;
    }
}

// A row of four-byte pixels painted with the colour through one coverage
// byte per pixel.
inline void Kx_ColorOverRow(const uint8_t* color, const uint8_t* coverage, uint8_t* dst, ptrdiff_t count) {
    for (ptrdiff_t x = 0; x < count; x++)
        Kx_ColorOverPixel(color, coverage[x], dst + 4 * x);
}

// Four-byte compositing of the leading whole groups of four pixels of a row
// (mask step 1); each returns how many pixels it did (0 where the vector
// unit is not available), leaving the rest to the per-pixel loops.
int Kx_Over4Block(const uint8_t* src, uint8_t* dst, int w);
int Kx_In4Block(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int w);
int Kx_InOver4Block(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int w);
