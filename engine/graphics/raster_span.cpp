// Anti-aliased span coverage and solid colour painting through coverage.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr ptrdiff_t kChunk = 256;

// The running coverage after each of `count` deltas, from `c`, with each
// delta cleared as it is read; returns the coverage after the last. Sixteen
// deltas at a time where the vector unit allows: their prefix sums modulo
// 256 in four doubling steps inside the block, then the carried-in coverage
// added to each, so that only that last addition waits for the previous
// block.
unsigned PrefixCoverage(uint8_t* delta, ptrdiff_t count, unsigned c, uint8_t* coverage) {
    ptrdiff_t i = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_set1_epi8(static_cast<char>(c));
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(delta + i), _mm_setzero_si128());
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        __m128i out = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coverage + i), out);
        // The last byte of the block, in every byte.
        __m128i top = _mm_unpackhi_epi8(out, out);
        top = _mm_shufflehi_epi16(top, 0xFF);
        carry = _mm_unpackhi_epi64(top, top);
    }
    c = static_cast<unsigned>(_mm_cvtsi128_si32(carry)) & 0xFF;
#endif
    for (; i < count; i++) {
        c = (c + delta[i]) & 0xFF;
        delta[i] = 0;
        coverage[i] = static_cast<uint8_t>(c);
    }
    return c;
}

// Runs the coverage along the span a chunk at a time, clearing the deltas,
// and hands each chunk's coverage bytes to `paint` (offset, coverage, count).
template <typename Paint>
void WalkSpan(uint8_t* delta, int start, int count, Paint paint) {
    unsigned c = static_cast<unsigned>(start) & 0xFF;
    uint8_t coverage[kChunk];
    for (ptrdiff_t at = 0; at < count; at += kChunk) {
        ptrdiff_t len = count - at < kChunk ? count - at : kChunk;
        c = PrefixCoverage(delta + at, len, c, coverage);
        paint(at, coverage, len);
    }
}

}  // namespace

void Kx_SpanCopy1(uint8_t* delta, int start, int count, uint8_t* dst) {
    WalkSpan(delta, start, count, [dst](ptrdiff_t at, const uint8_t* coverage, ptrdiff_t len) {
        std::memcpy(dst + at, coverage, static_cast<size_t>(len));
    });
}

void Kx_SpanOver1(uint8_t* delta, int start, int count, uint8_t* dst) {
    WalkSpan(delta, start, count, [dst](ptrdiff_t at, const uint8_t* coverage, ptrdiff_t len) {
        uint8_t* d = dst + at;
        for (ptrdiff_t i = 0; i < len; i++) {
            int c = coverage[i];
            d[i] = static_cast<uint8_t>(c + (((256 - c) * d[i]) >> 8));
        }
    });
}

void Kx_SpanColorOver4(const uint8_t* color, uint8_t* delta, int start, int count, uint8_t* dst) {
    WalkSpan(delta, start, count, [color, dst](ptrdiff_t at, const uint8_t* coverage, ptrdiff_t len) {
        Kx_ColorOverRow(color, coverage, dst + 4 * at, len);
    });
}

void Kx_MaskColorOver4(const uint8_t* color, const uint8_t* mask, int maskStride, uint8_t* dst, int dstStride,
                       int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; y++)
        Kx_ColorOverRow(color, Kx_RowAt(mask, maskStride, y), Kx_RowAt(dst, dstStride, y), w);
}
