// Packed image samples expanded into bytes.
#include "kx_samples.h"

#include <cstddef>
#include <cstring>

namespace {

// The 1-bit expansion tables, built once: per byte value its 8 bits as bytes
// 0 / 255, and the same 8 bytes each preceded by an opaque 255.
bool g_bitTablesBuilt = false;
uint8_t g_bits8[256][8];
uint8_t g_bits16[256][16];

// Sample k of an N-bit row, scaled to 0..255.
template <int N>
uint8_t SampleAt(const uint8_t* row, int k) {
    constexpr int perByte = 8 / N;
    constexpr int mask = (1 << N) - 1;
    constexpr int scale = 255 / mask;
    int shift = 8 - N - N * (k % perByte);
    return static_cast<uint8_t>(((row[k / perByte] >> shift) & mask) * scale);
}

// One row, sample by sample, with an optional pad byte.
template <int N>
void UnpackRowBySample(const uint8_t* s, uint8_t* d, int w, int pad) {
    for (int k = 0; k < w; k++) {
        if (pad > 0 && k % pad == 0)
            *d++ = 255;
        *d++ = SampleAt<N>(s, k);
    }
}

template <int N>
void UnpackRows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad) {
    for (int y = 0; y < h; y++) {
        UnpackRowBySample<N>(src, dst, w, pad);
        src += static_cast<ptrdiff_t>(srcStride);
        dst += static_cast<ptrdiff_t>(dstStride);
    }
}

// One 1-bit row through a table of `width`-byte entries (8 without a pad,
// 16 with pad 1).
template <int Width>
void UnpackBitRow(const uint8_t* s, uint8_t* d, int w, const uint8_t (*table)[Width]) {
    int whole = w / 8, rest = w % 8;
    for (int i = 0; i < whole; i++, d += Width)
        std::memcpy(d, table[s[i]], Width);
    if (rest)
        std::memcpy(d, table[s[whole]], static_cast<size_t>(rest) * (Width / 8));
}

}  // namespace

void Kx_InitBitExpansionTables() {
    if (g_bitTablesBuilt)
        return;
    for (int v = 0; v < 256; v++) {
        for (int bit = 0; bit < 8; bit++) {
            uint8_t value = (v >> (7 - bit)) & 1 ? 255 : 0;
            g_bits8[v][bit] = value;
            g_bits16[v][2 * bit] = 255;
            g_bits16[v][2 * bit + 1] = value;
        }
    }
    g_bitTablesBuilt = true;
}

void Kx_UnpackSamples1(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad) {
    Kx_InitBitExpansionTables();
    if (pad > 1) {
        UnpackRows<1>(src, srcStride, dst, dstStride, w, h, pad);
        return;
    }
    for (int y = 0; y < h && w > 0; y++) {
        if (pad == 1)
            UnpackBitRow<16>(src, dst, w, g_bits16);
        else
            UnpackBitRow<8>(src, dst, w, g_bits8);
        src += static_cast<ptrdiff_t>(srcStride);
        dst += static_cast<ptrdiff_t>(dstStride);
    }
}

void Kx_UnpackSamples2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad) {
    UnpackRows<2>(src, srcStride, dst, dstStride, w, h, pad);
}

void Kx_UnpackSamples4(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad) {
    UnpackRows<4>(src, srcStride, dst, dstStride, w, h, pad);
}

void Kx_UnpackSamples8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad) {
    if (pad > 0) {
        UnpackRows<8>(src, srcStride, dst, dstStride, w, h, pad);
        return;
    }
    for (int y = 0; y < h && w > 0; y++) {
        std::memcpy(dst, src, static_cast<size_t>(w));
        src += static_cast<ptrdiff_t>(srcStride);
        dst += static_cast<ptrdiff_t>(dstStride);
    }
}
