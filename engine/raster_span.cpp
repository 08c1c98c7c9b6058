// Anti-aliased span coverage and solid colour painting through coverage.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr ptrdiff_t kChunk = 256;

// Adds the eight bytes of two words each modulo 256 (no carry between them).
inline uint64_t AddBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t low = 0x7F7F7F7F7F7F7F7FULL, high = 0x8080808080808080ULL;
    return ((a & low) + (b & low)) ^ ((a ^ b) & high);
}

// The running coverage after each of `count` deltas, from `c`; returns the
// coverage after the last. Eight deltas at a time: their prefix sums modulo
// 256 in three doubling steps inside a word (bytes in memory order are the
// word's low bytes first), then the carried-in coverage added to each.
unsigned PrefixCoverage(const uint8_t* delta, ptrdiff_t count, unsigned c, uint8_t* coverage) {
    ptrdiff_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= count; i += 8) {
        uint64_t x;
        std::memcpy(&x, delta + i, 8);
        x = AddBytes(x, x << 8);
        x = AddBytes(x, x << 16);
        x = AddBytes(x, x << 32);
        x = AddBytes(x, c * 0x0101010101010101ULL);
        std::memcpy(coverage + i, &x, 8);
        c = static_cast<unsigned>(x >> 56);
    }
#endif
    for (; i < count; i++) {
        c = (c + delta[i]) & 0xFF;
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
        std::memset(delta + at, 0, static_cast<size_t>(len));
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
