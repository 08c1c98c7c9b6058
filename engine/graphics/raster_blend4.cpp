// Four-byte compositing four pixels at a time in the vector unit: bytes
// widened to 16-bit lanes, where every product of the formulas (at most
// 255 x 256) fits, then narrowed back keeping their low 8 bits.
#include "raster_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct Wide {
    __m128i lo, hi;  // pixels 0-1 and 2-3, one 16-bit lane per byte
};

inline Wide Widen(const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_unpackhi_epi8(v, _mm_setzero_si128())};
}

// Low 8 bits of every lane, packed back into 16 bytes.
inline void Narrow(const Wide& w, uint8_t* p) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i v = _mm_packus_epi16(_mm_and_si128(w.lo, low), _mm_and_si128(w.hi, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Each pixel's first lane (its alpha) copied into its four lanes.
inline __m128i AlphaLanes(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
}

// (a x b) >> 8 per lane, both at most 256 and one at most 255.
inline __m128i MulShift(__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_mullo_epi16(a, b), 8);
}

// The factors m + 1 of four mask bytes, each in its pixel's four lanes.
inline Wide MaskFactors(const uint8_t* m) {
    int32_t bytes;
    __builtin_memcpy(&bytes, m, 4);
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
    v = _mm_add_epi16(v, _mm_set1_epi16(1));
    v = _mm_unpacklo_epi16(v, v);  // m0 m0 m1 m1 m2 m2 m3 m3
    return {_mm_unpacklo_epi32(v, v), _mm_unpackhi_epi32(v, v)};
}

inline __m128i Over(__m128i s, __m128i sa, __m128i d) {
    return _mm_add_epi16(s, MulShift(d, _mm_sub_epi16(_mm_set1_epi16(256), sa)));
}

}  // namespace

int Kx_Over4Block(const uint8_t* s, uint8_t* d, int w) {
    int x = 0;
    for (; x + 4 <= w; x += 4, s += 16, d += 16) {
        Wide sv = Widen(s), dv = Widen(d);
        Narrow({Over(sv.lo, AlphaLanes(sv.lo), dv.lo), Over(sv.hi, AlphaLanes(sv.hi), dv.hi)}, d);
    }
    return x;
}

int Kx_In4Block(const uint8_t* s, const uint8_t* m, uint8_t* d, int w) {
    int x = 0;
    for (; x + 4 <= w; x += 4, s += 16, m += 4, d += 16) {
        Wide sv = Widen(s), f = MaskFactors(m);
        Narrow({MulShift(sv.lo, f.lo), MulShift(sv.hi, f.hi)}, d);
    }
    return x;
}

int Kx_InOver4Block(const uint8_t* s, const uint8_t* m, uint8_t* d, int w) {
    int x = 0;
    for (; x + 4 <= w; x += 4, s += 16, m += 4, d += 16) {
        Wide sv = Widen(s), dv = Widen(d), f = MaskFactors(m);
        __m128i lo = MulShift(sv.lo, f.lo), hi = MulShift(sv.hi, f.hi);
        Narrow({Over(lo, AlphaLanes(lo), dv.lo), Over(hi, AlphaLanes(hi), dv.hi)}, d);
    }
    return x;
}

#else

int Kx_Over4Block(const uint8_t*, uint8_t*, int) { return 0; }
int Kx_In4Block(const uint8_t*, const uint8_t*, uint8_t*, int) { return 0; }
int Kx_InOver4Block(const uint8_t*, const uint8_t*, uint8_t*, int) { return 0; }

#endif
