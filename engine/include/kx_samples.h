// Image sample helpers: packed 1-, 2-, 4- and 8-bit samples expanded into
// bytes (optionally with an opaque alpha byte ahead of every pixel), and
// /Decode ranges applied to a pixmap. Kept ready for decoding image data.
#pragma once

#include "kx_color.h"

#include <cstdint>

// Unpacks h rows of w samples of N bits (N = 1, 2, 4, 8; most significant
// bits first, sample k of a row in byte k x N / 8) into one byte each: 1-bit
// values as 0 / 255, 2-bit values x 85, 4-bit values x 17, 8-bit values
// unchanged. With pad > 0 a byte 255 goes before every sample whose index in
// its row is a multiple of pad (pad = components puts an opaque alpha byte
// ahead of every pixel). After each row src moves by srcStride and dst by
// dstStride (either may be negative). A destination row must hold w bytes,
// plus ceil(w / pad) with a pad. Nothing is written for w or h <= 0.
typedef void (*Kx_UnpackSamplesFn)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w,
                                   int h, int pad);
void Kx_UnpackSamples1(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad);
void Kx_UnpackSamples2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad);
void Kx_UnpackSamples4(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad);
void Kx_UnpackSamples8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, int pad);

// Builds, on the first call, the 1-bit expansion tables: for every byte its 8
// bits as bytes 0 / 255, and the same 8 values each preceded by 255.
void Kx_InitBitExpansionTables();

// Maps the bytes of components first .. n - 1 of every pixel through the
// /Decode pairs in `decode` (one (min, max) pair per component, the first
// pair for component `first`): lo = min x 255 and hi = max x 255 truncated,
// s becomes lo + (((s + 1) x (hi - lo)) >> 8) clamped to 0..255. With first
// 1 the alpha byte is left alone. Nothing changes when every pair is (0, 1),
// for first other than 0 or 1, or for a pixmap of n outside 1..32. Pair
// values are taken within -1e6 .. 1e6 (a NaN as 0).
typedef void (*Kx_ApplyDecodeRangesFn)(Kx_Pixmap* pixmap, int first, const double* decode);
void Kx_ApplyDecodeRanges(Kx_Pixmap* pixmap, int first, const double* decode);

// The process-wide table of the helpers, in this order.
struct Kx_SampleUnpackOps {
    Kx_ApplyDecodeRangesFn applyDecodeRanges;
    Kx_UnpackSamplesFn unpack1;
    Kx_UnpackSamplesFn unpack2;
    Kx_UnpackSamplesFn unpack4;
    Kx_UnpackSamplesFn unpack8;
};
extern const Kx_SampleUnpackOps Kx_SampleUnpackTable;
