// Affine image sampling with bilinear interpolation in 16.16 fixed point.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>
#include <cstdint>

namespace {

// Stands in for any neighbour outside the image, so Kx_SampleBilinear4 blends edges toward four
// zero bytes.
const uint8_t kZeroPixel[4] = {0, 0, 0, 0};

bool Inside(int64_t col, int64_t row, int width, int height) {
    return col >= 0 && col < width && row >= 0 && row < height;
}

// Byte offset of pixel (col, row); only called inside the image, whose size
// the walk has checked to be addressable.
ptrdiff_t PixelOffset(int64_t col, int64_t row, int width, int n) {
    // Done in 64 bits before the cast: row 3, col 5, width 10 and n 4 give (30 + 5) x 4 = 140.
    return static_cast<ptrdiff_t>((row * width + col) * n);
}

int SampleByte(const uint8_t* image, int64_t col, int64_t row, int width, int height, int n, int index) {
    // A neighbour off the image reads as 0 rather than being clamped to the edge, so borders fade
    // toward zero.
    return Inside(col, row, width, height) ? image[PixelOffset(col, row, width, n) + index] : 0;
}

const uint8_t* PixelAt(const uint8_t* image, int64_t col, int64_t row, int width, int height) {
    return Inside(col, row, width, height) ? image + PixelOffset(col, row, width, 4) : kZeroPixel;
}

int Mix(int a, int b, int64_t fraction) {
    // Moves a toward b by fraction/65536, flooring through the shift: a 100, b 200, fraction
    // 0x4000 gives 100 + 25 = 125; a 10, b 0, fraction 0x8000 gives 10 - 5 = 5.
    return a + static_cast<int>(((b - a) * fraction) >> 16);
}

// True when every byte of a width x height image of n-byte pixels can be
// addressed; an empty image is sampled as all zeros.
bool ImageFits(int width, int height, int n) {
    // An unsupported component count makes every caller return without writing a byte.
    if (!Kx_ValidComponents(n))
        return false;
    if (width <= 0 || height <= 0)
        return true;
    // The bound is divided by n rather than multiplied into the product, and the product of two
    // positive ints cannot overflow 64 bits.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <=
           static_cast<uint64_t>(PTRDIFF_MAX) / static_cast<uint64_t>(n);
}

// Walks the target rectangle. Positions are 64-bit 16.16 values: with int
// starts, steps, widths and heights every accumulated position stays below
// 2^31 + 2 x 2^62 in magnitude, so no addition can overflow, and a walk that
// leaves the 32-bit range simply samples outside the image.
template <int Bytes, typename Pixel>
void Walk(int n, uint8_t* dst, int dstStride, int u, int v, int du, int dv, int duRow, int dvRow, int w, int h,
          Pixel pixel) {
    if (w <= 0 || h <= 0)
        return;
    // Bytes 0 means the pixel width is the run-time n; the destination pointer advances by it per
    // column.
    int step = Bytes ? Bytes : n;
    int64_t rowU = u, rowV = v;
    for (int y = 0; y < h; y++, rowU += duRow, rowV += dvRow) {
        uint8_t* d = Kx_RowAt(dst, dstStride, y);
        int64_t pu = rowU, pv = rowV;
        // Pixel (x, y) samples at u + x du + y duRow (and likewise for v), each row restarting
        // from its own accumulated origin rather than from the previous row's end.
        for (int x = 0; x < w; x++, d += step, pu += du, pv += dv)
            pixel(d, pu, pv);
    }
}

}  // namespace

int Kx_SampleBilinearN(int64_t u, int64_t v, const uint8_t* image, int width, int height, int n, int index) {
    // The shift floors, so a negative position still splits correctly: u = -0x8000 gives column -1
    // with fraction 0x8000, half of pixel 0 blended with a zero from outside.
    int64_t x = u >> 16, fx = u & 0xFFFF, y = v >> 16, fy = v & 0xFFFF;
    int a = SampleByte(image, x, y, width, height, n, index);
    int b = SampleByte(image, x + 1, y, width, height, n, index);
    int c = SampleByte(image, x, y + 1, width, height, n, index);
    int e = SampleByte(image, x + 1, y + 1, width, height, n, index);
    return Mix(Mix(a, b, fx), Mix(c, e, fx), fy);
}

int Kx_SampleBilinear1(int64_t u, int64_t v, const uint8_t* image, int width, int height) {
    return Kx_SampleBilinearN(u, v, image, width, height, 1, 0);
}

void Kx_Lerp4(int fraction, const uint8_t p[4], const uint8_t q[4], uint8_t out[4]) {
    for (int k = 0; k < 4; k++)
        out[k] = static_cast<uint8_t>(Mix(q[k], p[k], fraction));
}

void Kx_SampleBilinear4(int64_t u, int64_t v, const uint8_t* image, int width, int height, uint8_t out[4]) {
    int64_t x = u >> 16, y = v >> 16;
    int fx = static_cast<int>(u & 0xFFFF), fy = static_cast<int>(v & 0xFFFF);
    uint8_t top[4], bottom[4];
    // The right neighbour goes first because Kx_Lerp4 returns its second argument at fraction 0;
    // the result is left + (right - left) x fx.
    Kx_Lerp4(fx, PixelAt(image, x + 1, y, width, height), PixelAt(image, x, y, width, height), top);
    Kx_Lerp4(fx, PixelAt(image, x + 1, y + 1, width, height), PixelAt(image, x, y + 1, width, height), bottom);
    Kx_Lerp4(fy, bottom, top, out);
}

void Kx_ImageCopyN(const uint8_t* image, int width, int height, int n, uint8_t* dst, int dstStride, int u, int v,
                   int du, int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, n))
        return;
    Walk<0>(n, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        // Each component is sampled separately, re-reading its four neighbours n times per
        // destination pixel.
        for (int k = 0; k < n; k++)
            d[k] = static_cast<uint8_t>(Kx_SampleBilinearN(pu, pv, image, width, height, n, k));
    });
}

void Kx_ImageCopy1(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 1))
        return;
    Walk<1>(1, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        *d = static_cast<uint8_t>(Kx_SampleBilinear1(pu, pv, image, width, height));
    });
}

void Kx_ImageCopy4(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 4))
        return;
    Walk<4>(4, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        Kx_SampleBilinear4(pu, pv, image, width, height, d);
    });
}

void Kx_ImageOver1(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 1))
        return;
    Walk<1>(1, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        // Source over destination: s 0 keeps d, since (256 x d) >> 8 = d; s 128 over d 200 gives
        // 128 + 100 = 228.
        int s = Kx_SampleBilinear1(pu, pv, image, width, height);
        *d = static_cast<uint8_t>(s + (((256 - s) * *d) >> 8));
    });
}

void Kx_ImageOver4(const uint8_t* image, int width, int height, uint8_t* dst, int dstStride, int u, int v, int du,
                   int dv, int duRow, int dvRow, int w, int h) {
    if (!ImageFits(width, height, 4))
        return;
    Walk<4>(4, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        uint8_t s[4];
        Kx_SampleBilinear4(pu, pv, image, width, height, s);
        // Byte 0 of the sample serves as the alpha for all four destination bytes, itself
        // included.
        for (int k = 0; k < 4; k++)
            d[k] = Kx_OverByte(s[k], d[k], s[0]);
    });
}

void Kx_ImageColorOver4(const uint8_t* color, const uint8_t* image, int width, int height, uint8_t* dst,
                        int dstStride, int u, int v, int du, int dv, int duRow, int dvRow, int w, int h) {
    // The image holds one coverage byte per pixel even though the destination has four, hence the
    // component count of 1.
    if (!ImageFits(width, height, 1))
        return;
    Walk<4>(4, dst, dstStride, u, v, du, dv, duRow, dvRow, w, h, [&](uint8_t* d, int64_t pu, int64_t pv) {
        // Kx_ColorOverPixel blends the coverage into byte 0 and moves bytes 1 to 3 toward the
        // three colour bytes by it.
        Kx_ColorOverPixel(color, Kx_SampleBilinear1(pu, pv, image, width, height), d);
    });
}
