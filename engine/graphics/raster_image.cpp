// Affine image sampling with bilinear interpolation in 16.16 fixed point.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>
#include <cstdint>

namespace {

const uint8_t kZeroPixel[4] = {0, 0, 0, 0};

bool Inside(int64_t col, int64_t row, int width, int height) {
    return col >= 0 && col < width && row >= 0 && row < height;
}

// Byte offset of pixel (col, row); only called inside the image, whose size
// the walk has checked to be addressable.
ptrdiff_t PixelOffset(int64_t col, int64_t row, int width, int n) {
    return static_cast<ptrdiff_t>((row * width + col) * n);
}

int SampleByte(const uint8_t* image, int64_t col, int64_t row, int width, int height, int n, int index) {
    return Inside(col, row, width, height) ? image[PixelOffset(col, row, width, n) + index] : 0;
}

const uint8_t* PixelAt(const uint8_t* image, int64_t col, int64_t row, int width, int height) {
    return Inside(col, row, width, height) ? image + PixelOffset(col, row, width, 4) : kZeroPixel;
}

// a + (((b - a) x fraction) >> 16) for bytes a, b and a fraction 0..0xFFFF,
// computed as the equal (a x (65536 - fraction) + b x fraction) >> 16, whose
// terms are never negative and stay below 2^24.
inline int Mix(int a, int b, int fraction) {
    return (a * (65536 - fraction) + b * fraction) >> 16;
}

// True when every byte of a width x height image of n-byte pixels can be
// addressed; an empty image is sampled as all zeros.
bool ImageFits(int width, int height, int n) {
    if (!Kx_ValidComponents(n))
        return false;
    if (width <= 0 || height <= 0)
        return true;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <=
           static_cast<uint64_t>(PTRDIFF_MAX) / static_cast<uint64_t>(n);
}

// Walks the target rectangle. Positions are 64-bit 16.16 values: a start is
// at most 2^31 in magnitude, and r x duRow and x x du (r and x at most
// 2^31 - 1, one step past the last row or pixel) each at most 2^62 - 2^31,
// so every accumulated position stays below 2^63 - 2^31 and no addition can
// overflow; a walk that leaves the 32-bit range simply samples outside the
// image.
template <int Bytes, typename Pixel>
void Walk(int n, uint8_t* dst, int dstStride, int u, int v, int du, int dv, int duRow, int dvRow, int w, int h,
          Pixel pixel) {
    if (w <= 0 || h <= 0)
        return;
    int step = Bytes ? Bytes : n;
    int64_t rowU = u, rowV = v;
    for (int y = 0; y < h; y++, rowU += duRow, rowV += dvRow) {
        uint8_t* d = Kx_RowAt(dst, dstStride, y);
        int64_t pu = rowU, pv = rowV;
        for (int x = 0; x < w; x++, d += step, pu += du, pv += dv)
            pixel(d, pu, pv);
    }
}

// The samplers, kept inside this file so the walks inline them (the
// public entries below may be interposed and are not inlined).
inline int SampleN(int64_t u, int64_t v, const uint8_t* image, int width, int height, int n, int index) {
    int64_t x = u >> 16, y = v >> 16;
    int fx = static_cast<int>(u & 0xFFFF), fy = static_cast<int>(v & 0xFFFF);
    int a, b, c, e;
    if (x >= 0 && y >= 0 && x + 1 < width && y + 1 < height) {
        // The whole neighbourhood inside: no test per sample.
        const uint8_t* p = image + PixelOffset(x, y, width, n) + index;
        ptrdiff_t row = static_cast<ptrdiff_t>(width) * n;
        a = p[0], b = p[n], c = p[row], e = p[row + n];
    } else {
        a = SampleByte(image, x, y, width, height, n, index);
        b = SampleByte(image, x + 1, y, width, height, n, index);
        c = SampleByte(image, x, y + 1, width, height, n, index);
        e = SampleByte(image, x + 1, y + 1, width, height, n, index);
    }
    return Mix(Mix(a, b, fx), Mix(c, e, fx), fy);
}

inline void Lerp4(int fraction, const uint8_t p[4], const uint8_t q[4], uint8_t out[4]) {
    for (int k = 0; k < 4; k++)
        out[k] = static_cast<uint8_t>(Mix(q[k], p[k], fraction));
}

inline void Sample4(int64_t u, int64_t v, const uint8_t* image, int width, int height, uint8_t out[4]) {
    int64_t x = u >> 16, y = v >> 16;
    int fx = static_cast<int>(u & 0xFFFF), fy = static_cast<int>(v & 0xFFFF);
    const uint8_t *a, *b, *c, *e;
    if (x >= 0 && y >= 0 && x + 1 < width && y + 1 < height) {
        a = image + PixelOffset(x, y, width, 4);
        b = a + 4;
        c = a + static_cast<ptrdiff_t>(width) * 4;
        e = c + 4;
    } else {
        a = PixelAt(image, x, y, width, height);
        b = PixelAt(image, x + 1, y, width, height);
        c = PixelAt(image, x, y + 1, width, height);
        e = PixelAt(image, x + 1, y + 1, width, height);
    }
    uint8_t top[4], bottom[4];
    Lerp4(fx, b, a, top);
    Lerp4(fx, e, c, bottom);
    Lerp4(fy, bottom, top, out);
}

}  // namespace

int Kx_SampleBilinearN(int64_t u, int64_t v, const uint8_t* image, int width, int height, int n, int index) {
    return SampleN(u, v, image, width, height, n, index);
}

int Kx_SampleBilinear1(int64_t u, int64_t v, const uint8_t* image, int width, int height) {
    return SampleN(u, v, image, width, height, 1, 0);
}

void Kx_SampleBilinear4(int64_t u, int64_t v, const uint8_t* image, int width, int height, uint8_t out[4]) {
    Sample4(u, v, image, width, height, out);
}

void Kx_Lerp4(int fraction, const uint8_t p[4], const uint8_t q[4], uint8_t out[4]) {
    Lerp4(fraction & 0xFFFF, p, q, out);
}

void Kx_ImageCopyN(const uint8_t* image, int width, int height, int n, uint8_t* dst, int dstStride, int u, int v,
                   int du, int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, n))
        return;
    Walk<0>(n, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        for (int k = 0; k < n; k++)
            d[k] = static_cast<uint8_t>(SampleN(pu, pv, image, width, height, n, k));
    });
}

void Kx_ImageCopy1(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 1))
        return;
    Walk<1>(1, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        *d = static_cast<uint8_t>(SampleN(pu, pv, image, width, height, 1, 0));
    });
}

void Kx_ImageCopy4(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 4))
        return;
    Walk<4>(4, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        Sample4(pu, pv, image, width, height, d);
    });
}

void Kx_ImageOver1(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 1))
        return;
    Walk<1>(1, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        int s = SampleN(pu, pv, image, width, height, 1, 0);
        *d = static_cast<uint8_t>(s + (((256 - s) * *d) >> 8));
    });
}

void Kx_ImageOver4(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 4))
        return;
    Walk<4>(4, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        uint8_t s[4];
        Sample4(pu, pv, image, width, height, s);
        for (int k = 0; k < 4; k++)
            d[k] = Kx_OverByte(s[k], d[k], s[0]);
    });
}

void Kx_ImageColorOver4(const uint8_t* color, const uint8_t* image, int width, int height, uint8_t* dst,
                        int dstStride, int u, int v, int du, int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 1))
        return;
    Walk<4>(4, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        Kx_ColorOverPixel(color, SampleN(pu, pv, image, width, height, 1, 0), d);
    });
}
