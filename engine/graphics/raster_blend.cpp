// Porter-Duff compositing of premultiplied pixels, with and without masks.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstring>

namespace {

// Widths or heights of zero or less, or a component count that Kx_ValidComponents rejects, make
// every entry draw nothing.
bool EmptyOrInvalid(int n, int w, int h) {
    return w <= 0 || h <= 0 || !Kx_ValidComponents(n);
}

// Walks source, mask (when Masked) and destination rectangles together and
// hands each pixel's bytes and mask byte to `op`; four-byte pixels with a
// mask step of 1 go first to `block`, which does the leading groups of four
// of a row and returns their count. N is the fixed component count, or 0 to
// take n at run time.
template <int N, bool Masked, typename Op, typename Block>
void WalkRect(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride, int maskStep,
              uint8_t* dst, int dstStride, int w, int h, Op op, Block block) {
    // A fixed N replaces the run-time n, so the loops below have a constant bound.
    if (N)
        n = N;
    if (EmptyOrInvalid(n, w, h))
        return;
    for (int y = 0; y < h; y++) {
        const uint8_t* s = Kx_RowAt(src, srcStride, y);
        const uint8_t* m = Masked ? Kx_RowAt(mask, maskStride, y) : nullptr;
        uint8_t* d = Kx_RowAt(dst, dstStride, y);
        int x = 0;
        // The block path runs only for four-byte pixels whose mask bytes, if any, lie one per
        // pixel. The block's returned count x is where the per-pixel loop resumes; the non-vector
        // build returns 0.
        if (N == 4 && (!Masked || maskStep == 1)) {
            x = block(s, m, d, w);
            // Source and destination advance four bytes per finished pixel, and the mask advances
            // one byte per pixel.
            s += 4 * x, d += 4 * x;
            if (Masked)
                m += x;
        }
        for (; x < w; x++, s += n, d += n) {
            // Without a mask, 255 is passed; no unmasked operation reads it.
            op(s, d, Masked ? *m : 255, n);
            if (Masked)
                m += maskStep;
        }
    }
}

template <int N>
void OverT(const uint8_t* src, int srcStride, int n, uint8_t* dst, int dstStride, int w, int h) {
    WalkRect<N, false>(src, srcStride, n, nullptr, 0, 0, dst, dstStride, w, h,
                       [](const uint8_t* s, uint8_t* d, int, int count) {
                           // The source alpha is the first byte of each pixel. It scales what is
                           // kept of every destination byte, alpha included.
                           int sa = s[0];
                           for (int k = 0; k < (N ? N : count); k++)
                               d[k] = Kx_OverByte(s[k], d[k], sa);
                       },
                       [](const uint8_t* s, const uint8_t*, uint8_t* d, int w) { return Kx_Over4Block(s, d, w); });
}

template <int N>
void InT(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride, int maskStep,
         uint8_t* dst, int dstStride, int w, int h) {
    WalkRect<N, true>(src, srcStride, n, mask, maskStride, maskStep, dst, dstStride, w, h,
                      [](const uint8_t* s, uint8_t* d, int m, int count) {
                          // Using m + 1 makes m = 255 give (s x 256) >> 8 = s exactly and m = 0
                          // give 0. For s = 200 and m = 128, the result is 200 x 129 >> 8 = 100.
                          int f = m + 1;
                          for (int k = 0; k < (N ? N : count); k++)
                              d[k] = static_cast<uint8_t>((s[k] * f) >> 8);
                      },
                      Kx_In4Block);
}

template <int N>
void InOverT(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride, int maskStep,
             uint8_t* dst, int dstStride, int w, int h) {
    WalkRect<N, true>(src, srcStride, n, mask, maskStride, maskStep, dst, dstStride, w, h,
                      [](const uint8_t* s, uint8_t* d, int m, int count) {
                          int f = m + 1;
                          // The alpha is scaled by the mask before it is used, so it matches the
                          // scaled components it is composited with.
                          int sa = (s[0] * f) >> 8;
                          for (int k = 0; k < (N ? N : count); k++)
                              d[k] = Kx_OverByte((s[k] * f) >> 8, d[k], sa);
                      },
                      Kx_InOver4Block);
}

}  // namespace

void Kx_BlendOverN(const uint8_t* src, int srcStride, int n, uint8_t* dst, int dstStride, int w, int h) {
    // The lambda's argument supplies the count as a constant through N(), which becomes OverT's
    // template count.
    Kx_WithFixedCount(n, [&](auto N) { OverT<N()>(src, srcStride, n, dst, dstStride, w, h); });
}
void Kx_BlendOver1(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h) {
    OverT<1>(src, srcStride, 1, dst, dstStride, w, h);
}
void Kx_BlendOver4(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h) {
    OverT<4>(src, srcStride, 4, dst, dstStride, w, h);
}

void Kx_BlendInMaskN(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride, int maskStep,
                     uint8_t* dst, int dstStride, int w, int h) {
    Kx_WithFixedCount(n, [&](auto N) { InT<N()>(src, srcStride, n, mask, maskStride, maskStep, dst, dstStride, w, h); });
}
void Kx_BlendIn1(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                 int dstStride, int w, int h) {
    // The fixed-count entries take one mask byte per pixel, which for four bytes lets WalkRect use
    // the vector block.
    InT<1>(src, srcStride, 1, mask, maskStride, 1, dst, dstStride, w, h);
}
void Kx_BlendIn4(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                 int dstStride, int w, int h) {
    InT<4>(src, srcStride, 4, mask, maskStride, 1, dst, dstStride, w, h);
}

void Kx_BlendInMaskOverN(const uint8_t* src, int srcStride, int n, const uint8_t* mask, int maskStride,
                         int maskStep, uint8_t* dst, int dstStride, int w, int h) {
    Kx_WithFixedCount(
        n, [&](auto N) { InOverT<N()>(src, srcStride, n, mask, maskStride, maskStep, dst, dstStride, w, h); });
}
void Kx_BlendInOver1(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                     int dstStride, int w, int h) {
    InOverT<1>(src, srcStride, 1, mask, maskStride, 1, dst, dstStride, w, h);
}
void Kx_BlendInOver4(const uint8_t* src, int srcStride, const uint8_t* mask, int maskStride, uint8_t* dst,
                     int dstStride, int w, int h) {
    InOverT<4>(src, srcStride, 4, mask, maskStride, 1, dst, dstStride, w, h);
}

// Each row copies w mask bytes unchanged into a one-byte destination; the strides may differ.
void Kx_MaskCopy1(const uint8_t* mask, int maskStride, uint8_t* dst, int dstStride, int w, int h) {
    if (EmptyOrInvalid(1, w, h))
        return;
    for (int y = 0; y < h; y++)
        std::memcpy(Kx_RowAt(dst, dstStride, y), Kx_RowAt(mask, maskStride, y), static_cast<size_t>(w));
}
