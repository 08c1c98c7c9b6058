// /Decode ranges applied to the bytes of a pixmap, and the table of the
// sample helpers.
#include "kx_samples.h"

#include <cstddef>

namespace {

// A pair value times 255, truncated; values from a document are bounded
// first so that the integer arithmetic below cannot overflow.
int64_t ScaledBound(double value) {
    if (!(value == value))
        value = 0;
    if (value > 1e6)
        value = 1e6;
    if (value < -1e6)
        value = -1e6;
    return static_cast<int64_t>(value * 255.0);
}

uint8_t ClampByte(int64_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

void Kx_ApplyDecodeRanges(Kx_Pixmap* pixmap, int first, const double* decode) {
    int n = pixmap->n;
    if (n < 1 || n > Kx_MaxColorComponents || (first != 0 && first != 1) || pixmap->w <= 0 || pixmap->h <= 0)
        return;
    int64_t lo[Kx_MaxColorComponents], range[Kx_MaxColorComponents];
    bool identity = true;
    lo[0] = 0;
    range[0] = 255;
    for (int i = first; i < n; i++) {
        lo[i] = ScaledBound(decode[2 * (i - first)]);
        int64_t hi = ScaledBound(decode[2 * (i - first) + 1]);
        range[i] = hi - lo[i];
        identity = identity && lo[i] == 0 && hi == 255;
    }
    if (identity)
        return;
    size_t count = static_cast<size_t>(pixmap->w) * static_cast<size_t>(pixmap->h);
    uint8_t* p = pixmap->samples;
    for (size_t i = 0; i < count; i++, p += n) {
        for (int k = first; k < n; k++)
            p[k] = ClampByte(lo[k] + (((p[k] + 1) * range[k]) >> 8));
    }
}

const Kx_SampleUnpackOps Kx_SampleUnpackTable = {
    Kx_ApplyDecodeRanges, Kx_UnpackSamples1, Kx_UnpackSamples2, Kx_UnpackSamples4, Kx_UnpackSamples8,
};
