// Box down-scaling of pixel rows and columns.
#include "kx_raster.h"
#include "raster_internal.h"

#include <cstddef>

namespace {

// Division of a sum of at most 255 x d bytes by d. For d below 4104 the
// quotient is (x x m) >> 32 with m = floor(2^32 / d) + 1, exact because
// x < 2^32 / d; larger groups divide plainly.
struct GroupDivider {
    uint64_t d;
    uint64_t magic;
    bool exact;
    explicit GroupDivider(int groupSize)
        : d(static_cast<uint64_t>(groupSize)), magic((uint64_t(1) << 32) / d + 1), exact(groupSize < 4104) {}
    uint8_t operator()(uint64_t sum) const {
        return static_cast<uint8_t>(exact ? (sum * magic) >> 32 : sum / d);
    }
};

// N is the fixed component count, or 0 to take n at run time.
template <int N>
void ScaleRowT(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    if (N)
        n = N;
    if (d < 1 || !Kx_ValidComponents(n) || w <= 0)
        return;
    const GroupDivider divide(d);
    const size_t groupBytes = static_cast<size_t>(d) * static_cast<size_t>(n);
    int groups = w / d, rest = w % d;
    for (int g = 0; g < groups; g++, src += groupBytes, dst += n) {
        uint64_t sums[N ? N : Kx_MaxColorComponents] = {};
        for (int i = 0; i < d; i++)
            for (int k = 0; k < n; k++)
                sums[k] += src[static_cast<size_t>(i) * n + k];
        for (int k = 0; k < n; k++)
            dst[k] = divide(sums[k]);
    }
    // A shorter last group is averaged over its own pixels.
    for (int k = 0; rest > 0 && k < n; k++) {
        uint64_t sum = 0;
        for (int i = 0; i < rest; i++)
            sum += src[static_cast<size_t>(i) * n + k];
        dst[k] = static_cast<uint8_t>(sum / static_cast<uint64_t>(rest));
    }
}

// A strip of the row at a time, the d rows added in memory order. Sums of
// 32 bits (quicker to add in bulk) while 255 x d fits them.
template <typename Sum>
void ScaleColBytes(const uint8_t* src, uint8_t* dst, size_t rowBytes, int d) {
    constexpr size_t kStrip = 512;
    const GroupDivider divide(d);
    for (size_t at = 0; at < rowBytes; at += kStrip) {
        size_t len = rowBytes - at < kStrip ? rowBytes - at : kStrip;
        Sum sums[kStrip] = {};
        const uint8_t* s = src + at;
        for (int r = 0; r < d; r++, s += rowBytes)
            for (size_t i = 0; i < len; i++)
                sums[i] += s[i];
        for (size_t i = 0; i < len; i++)
            dst[at + i] = divide(sums[i]);
    }
}

void ScaleColT(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    if (d < 1 || !Kx_ValidComponents(n) || w <= 0)
        return;
    size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(n);
    if (d < (1 << 24))
        ScaleColBytes<uint32_t>(src, dst, rowBytes, d);
    else
        ScaleColBytes<uint64_t>(src, dst, rowBytes, d);
}

}  // namespace

void Kx_ScaleRow(const uint8_t* src, uint8_t* dst, int w, int d, int n) {
    Kx_WithFixedCount(n, [&](auto N) { ScaleRowT<N()>(src, dst, w, d, n); });
}
void Kx_ScaleRow1(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<1>(src, dst, w, d, 1); }
void Kx_ScaleRow2(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<2>(src, dst, w, d, 2); }
void Kx_ScaleRow4(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<4>(src, dst, w, d, 4); }
void Kx_ScaleRow5(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleRowT<5>(src, dst, w, d, 5); }

// Columns are averaged byte by byte, whatever the pixel size.
void Kx_ScaleCol(const uint8_t* src, uint8_t* dst, int w, int d, int n) { ScaleColT(src, dst, w, d, n); }
void Kx_ScaleCol1(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT(src, dst, w, d, 1); }
void Kx_ScaleCol2(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT(src, dst, w, d, 2); }
void Kx_ScaleCol4(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT(src, dst, w, d, 4); }
void Kx_ScaleCol5(const uint8_t* src, uint8_t* dst, int w, int d) { ScaleColT(src, dst, w, d, 5); }
