// Anti-aliased span coverage and solid colour painting through coverage.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>

namespace {

// Runs the coverage along the span, clearing each delta byte, and hands
// each pixel's coverage to `paint`.
template <typename Paint>
void WalkSpan(uint8_t* delta, int start, int count, Paint paint) {
    unsigned c = static_cast<unsigned>(start);
    for (ptrdiff_t i = 0; i < count; i++) {
        c = (c + delta[i]) & 0xFF;
        delta[i] = 0;
        paint(i, static_cast<int>(c));
    }
}

}  // namespace

void Kx_SpanCopy1(uint8_t* delta, int start, int count, uint8_t* dst) {
    WalkSpan(delta, start, count, [dst](ptrdiff_t i, int c) { dst[i] = static_cast<uint8_t>(c); });
}

void Kx_SpanOver1(uint8_t* delta, int start, int count, uint8_t* dst) {
    WalkSpan(delta, start, count,
             [dst](ptrdiff_t i, int c) { dst[i] = static_cast<uint8_t>(c + (((256 - c) * dst[i]) >> 8)); });
}

void Kx_SpanColorOver4(const uint8_t* color, uint8_t* delta, int start, int count, uint8_t* dst) {
    WalkSpan(delta, start, count, [color, dst](ptrdiff_t i, int c) { Kx_ColorOverPixel(color, c, dst + 4 * i); });
}

void Kx_MaskColorOver4(const uint8_t* color, const uint8_t* mask, int maskStride, uint8_t* dst, int dstStride,
                       int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; y++) {
        const uint8_t* m = Kx_RowAt(mask, maskStride, y);
        uint8_t* d = Kx_RowAt(dst, dstStride, y);
        for (ptrdiff_t x = 0; x < w; x++)
            Kx_ColorOverPixel(color, m[x], d + 4 * x);
    }
}
