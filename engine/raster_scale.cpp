// Box down-scaling of pixel rows and columns.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>

namespace {

// N is the fixed component count, or 0 to take n at run time.
template <int N>
void ScaleRowT(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    if (N)
        n = N;
    // Nothing is written for a group size below 1, an unsupported count or an empty row.
    if (d < 1 || !Kx_ValidComponents(n) || w <= 0)
        return;
    // Sized for the largest valid count, which the check above guarantees n fits.
    int64_t sums[Kx_MaxColorComponents] = {};
    int inGroup = 0;
    for (int x = 0; x < w; x++, src += n) {
        for (int k = 0; k < n; k++)
            sums[k] += src[k];
        if (++inGroup == d) {
            for (int k = 0; k < n; k++, dst++) {
                *dst = static_cast<uint8_t>(sums[k] / d);
                sums[k] = 0;
            }
            inGroup = 0;
        }
    }
    // A trailing short group is averaged over its own size: w 5, d 2 yields three pixels, the last
    // a copy of pixel 4.
    for (int k = 0; inGroup > 0 && k < n; k++)
        dst[k] = static_cast<uint8_t>(sums[k] / inGroup);
}

template <int N>
void ScaleColT(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    if (N)
        n = N;
    if (d < 1 || !Kx_ValidComponents(n) || w <= 0)
        return;
    // A strip of the row at a time, rows added in memory order.
    constexpr size_t kStrip = 256;
    // The d source rows are packed back to back, each rowBytes long, and one output row of the
    // same width is written.
    size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(n);
    for (size_t at = 0; at < rowBytes; at += kStrip) {
        size_t len = rowBytes - at < kStrip ? rowBytes - at : kStrip;
        // Sums for one strip live on the stack; 64 bits cannot overflow for any int d of byte
        // values.
        uint64_t sums[kStrip] = {};
        const uint8_t* s = src + at;
        for (int r = 0; r < d; r++, s += rowBytes)
            for (size_t i = 0; i < len; i++)
                sums[i] += s[i];
        for (size_t i = 0; i < len; i++)
            dst[at + i] = static_cast<uint8_t>(sums[i] / static_cast<uint64_t>(d));
    }
}

}  // namespace

void Kx_ScaleRow(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    // n is passed as well, and ScaleRowT reads it when N() is 0.
    Kx_WithFixedCount(n, [&](auto N) { ScaleRowT<N()>(src, dst, w, d, n); });
}
void Kx_ScaleRow1(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<1>(src, dst, w, d, 1); }
void Kx_ScaleRow2(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<2>(src, dst, w, d, 2); }
void Kx_ScaleRow4(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<4>(src, dst, w, d, 4); }
// The fixed entries still pass Kx_ValidComponents, so a count above Kx_MaxColorComponents writes
// nothing.
void Kx_ScaleRow5(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<5>(src, dst, w, d, 5); }

void Kx_ScaleCol(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    Kx_WithFixedCount(n, [&](auto N) { ScaleColT<N()>(src, dst, w, d, n); });
}
void Kx_ScaleCol1(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT<1>(src, dst, w, d, 1); }
void Kx_ScaleCol2(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT<2>(src, dst, w, d, 2); }
void Kx_ScaleCol4(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT<4>(src, dst, w, d, 4); }
void Kx_ScaleCol5(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT<5>(src, dst, w, d, 5); }
