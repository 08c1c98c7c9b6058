// The engine's 8-bit raster primitives on pixels in the Kx_Pixmap layout
// (alpha first, colour premultiplied by alpha): box down-scaling, Porter-Duff
// compositing with and without coverage masks, anti-aliased span coverage,
// solid colour painting through coverage, and affine image sampling with
// bilinear interpolation in 16.16 fixed point. Each is reached through the
// process-wide Kx_DrawTable.
//
// Common rules. A rectangle is its first byte, a stride (bytes from a row to
// the next; may be negative) and a width and height in pixels; nothing is
// written when either is 0 or less. A mask is one coverage byte per pixel
// (0 none, 255 full). Multiplications are shifted right by 8 with the factor
// m + 1 or 256 - alpha in place of a division by 255; shifts of negative
// values round toward minus infinity; results are stored as their low 8 bits.
// The operations write only into the destination (spans also clear their
// delta bytes) and never allocate. Components (n) run from 1 to 32; group
// sizes and row counts of the scaling operations are at least 1; outside
// these the operations write nothing.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Box down-scaling

// Averages each group of d source pixels (of n bytes) of a w-pixel row into
// one pixel (integer division); a last, shorter group is averaged over its
// own pixels. The destination receives ceil(w / d) pixels.
void Kx_ScaleRow(const uint8_t* src, uint8_t* dst, int w, int d, int n);
void Kx_ScaleRow1(const uint8_t* src, uint8_t* dst, int w, int d);
void Kx_ScaleRow2(const uint8_t* src, uint8_t* dst, int w, int d);
void Kx_ScaleRow4(const uint8_t* src, uint8_t* dst, int w, int d);
void Kx_ScaleRow5(const uint8_t* src, uint8_t* dst, int w, int d);

// Averages d packed rows of w pixels (row stride w x n) into one row.
void Kx_ScaleCol(const uint8_t* src, uint8_t* dst, int w, int d, int n);
void Kx_ScaleCol1(const uint8_t* src, uint8_t* dst, int w, int d);
void Kx_ScaleCol2(const uint8_t* src, uint8_t* dst, int w, int d);
void Kx_ScaleCol4(const uint8_t* src, uint8_t* dst, int w, int d);
void Kx_ScaleCol5(const uint8_t* src, uint8_t* dst, int w, int d);

// ---------------------------------------------------------------------------
// Compositing

// Over: every byte d[k] becomes s[k] + ((d[k] x (256 - sa)) >> 8).
void Kx_BlendOverN(const uint8_t* src, int srcStride, int n, uint8_t* dst, int dstStride, int w, int h);
void Kx_BlendOver1(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h);
void Kx_BlendOver4(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h);

// In: every byte becomes (s[k] x (m + 1)) >> 8, m the pixel's mask byte
// (maskStep bytes between neighbouring pixels' mask bytes; 1 for the fixed
// entries).
void Kx_BlendInMaskN(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride,
                     int maskStep, uint8_t* dst, int dstStride, int w, int h);
void Kx_BlendIn1(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                 int dstStride, int w, int h);
void Kx_BlendIn4(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                 int dstStride, int w, int h);

// In, then over: sa' = (sa x (m + 1)) >> 8; every byte becomes
// ((s[k] x (m + 1)) >> 8) + ((d[k] x (256 - sa')) >> 8).
void Kx_BlendInMaskOverN(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride,
                         int maskStep, uint8_t* dst, int dstStride, int w, int h);
void Kx_BlendInOver1(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                     int dstStride, int w, int h);
void Kx_BlendInOver4(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                     int dstStride, int w, int h);

// ---------------------------------------------------------------------------
// Spans and masks. A span runs a coverage c from `start`: per pixel c takes
// the next delta byte (c = (c + delta) mod 256) and the delta byte is cleared.

// Writes c.
void Kx_SpanCopy1(uint8_t* delta, int start, int count, uint8_t* dst);
// Writes c + (((256 - c) x d) >> 8).
void Kx_SpanOver1(uint8_t* delta, int start, int count, uint8_t* dst);
// Paints the colour (three bytes, not premultiplied) over four-byte pixels
// with coverage c: alpha ((d[0] x (256 - c)) >> 8) + c, colour byte k
// (((d[k] - color[k-1]) x (256 - c)) >> 8) + color[k-1].
void Kx_SpanColorOver4(const uint8_t* color, uint8_t* delta, int start, int count, uint8_t* dst);

// Copies a mask rectangle.
void Kx_MaskCopy1(const uint8_t* mask, int maskStride, uint8_t* dst, int dstStride, int w, int h);
// Kx_SpanColorOver4 with each pixel's mask byte as the coverage.
void Kx_MaskColorOver4(const uint8_t* color, const uint8_t* mask, int maskStride, uint8_t* dst, int dstStride,
                       int w, int h);

// ---------------------------------------------------------------------------
// Image sampling. An image is packed: pixel (x, y) of an image of `width`
// pixels starts at byte (y x width + x) x n. Positions u, v are 16.16 fixed
// point (column and row in the integer part). Outside the image a sample
// reads 0 (transparent black for four-byte pixels).

// Bilinear samples: component `index` of n-byte pixels, a one-byte image, a
// four-byte pixel into out[4].
int Kx_SampleBilinearN(int64_t u, int64_t v, const uint8_t* image, int width, int height, int n, int index);
int Kx_SampleBilinear1(int64_t u, int64_t v, const uint8_t* image, int width, int height);
void Kx_SampleBilinear4(int64_t u, int64_t v, const uint8_t* image, int width, int height, uint8_t out[4]);
// out[k] = q[k] + (((p[k] - q[k]) x fraction) >> 16), fraction 0 .. 0xFFFF
// (only its low 16 bits are used).
void Kx_Lerp4(int fraction, const uint8_t p[4], const uint8_t q[4], uint8_t out[4]);

// Image walks: target row r starts at (u + r x duRow, v + r x dvRow); each
// pixel samples the image, stores or composites the result and steps
// (du, dv). Positions are carried in 64 bits, so no walk over int-sized
// rectangles with int-sized steps can overflow; an image whose
// width x height x n bytes cannot be addressed writes nothing.
// Copy: the n components (the sample itself for 1 and 4).
void Kx_ImageCopyN(const uint8_t* image, int width, int height, int n, uint8_t* dst, int dstStride, int u, int v,
                   int du, int dv, int duRow, int dvRow, int w, int h);
void Kx_ImageCopy1(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h);
void Kx_ImageCopy4(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h);
// Over: s + (((256 - s) x d) >> 8) for one byte; the over formula above for
// four-byte pixels.
void Kx_ImageOver1(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h);
void Kx_ImageOver4(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h);
// The colour painted with the sampled byte of a one-byte image as coverage.
void Kx_ImageColorOver4(const uint8_t* color, const uint8_t* image, int width, int height, uint8_t* dst,
                        int dstStride, int u, int v, int du, int dv, int duRow, int dvRow, int w, int h);

// ---------------------------------------------------------------------------
// The draw table: every primitive through a process-wide pointer.

typedef void (*Kx_ScaleRowNFn)(const uint8_t* src, uint8_t* dst, int w, int d, int n);
typedef void (*Kx_ScaleRowFn)(const uint8_t* src, uint8_t* dst, int w, int d);
typedef void (*Kx_BlendNFn)(const uint8_t* src, int srcStride, int n, uint8_t* dst, int dstStride, int w, int h);
typedef void (*Kx_BlendMaskNFn)(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride,
                                int maskStep, uint8_t* dst, int dstStride, int w, int h);
typedef void (*Kx_BlendFn)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h);
typedef void (*Kx_BlendMaskFn)(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride,
                               uint8_t* dst, int dstStride, int w, int h);
typedef void (*Kx_SpanFn)(uint8_t* delta, int start, int count, uint8_t* dst);
typedef void (*Kx_SpanColorFn)(const uint8_t* color, uint8_t* delta, int start, int count, uint8_t* dst);
typedef void (*Kx_MaskColorFn)(const uint8_t* color, const uint8_t* mask, int maskStride, uint8_t* dst,
                               int dstStride, int w, int h);
typedef void (*Kx_ImageNFn)(const uint8_t* image, int width, int height, int n, uint8_t* dst, int dstStride,
                            int u, int v, int du, int dv, int duRow, int dvRow, int w, int h);
typedef void (*Kx_ImageFn)(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v,
                           int du, int dv, int duRow, int dvRow, int w, int h);
typedef void (*Kx_ImageColorFn)(const uint8_t* color, const uint8_t* image, int width, int height, uint8_t* dst,
                                int dstStride, int u, int v, int du, int dv, int duRow, int dvRow, int w, int h);

struct Kx_DrawOps {
    // scaling
    Kx_ScaleRowNFn scaleRow;
    Kx_ScaleRowFn scaleRow1, scaleRow2, scaleRow4, scaleRow5;
    Kx_ScaleRowNFn scaleCol;
    Kx_ScaleRowFn scaleCol1, scaleCol2, scaleCol4, scaleCol5;
    // compositing
    Kx_BlendNFn blendOverN;
    Kx_BlendMaskNFn blendInMaskN, blendInMaskOverN;
    Kx_BlendFn blendOver1, blendOver4;
    Kx_BlendMaskFn blendIn1, blendIn4, blendInOver1, blendInOver4;
    Kx_SpanFn spanCopy1, spanOver1;
    Kx_SpanColorFn spanColorOver4;
    Kx_BlendFn maskCopy1;
    Kx_BlendFn maskOver1;  // Kx_BlendOver1: a mask composited over a mask
    Kx_MaskColorFn maskColorOver4;
    // image
    Kx_ImageNFn imageCopyN;
    Kx_ImageFn imageCopy1, imageCopy4, imageOver1, imageOver4;
    Kx_ImageColorFn imageColorOver4;
};

extern const Kx_DrawOps Kx_DrawTable;
