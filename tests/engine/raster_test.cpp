// Raster primitives: the worked examples, then every primitive (through the
// draw table) against a plain reference loop written here, over random data
// of odd widths and strides; bilinear image walks at identity, integer and
// fractional scales and under rotation; walks whose positions leave 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "kx_raster.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte keeps the low eight bits of one generator draw, so a fixed seed gives the same data on
// every run and a failing case can be reproduced.
Bytes RandomBytes(size_t count, std::mt19937& random) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Every primitive below is reached through the draw table, so what is checked is the entry the
// table holds.
const Kx_DrawOps& T = Kx_DrawTable;

// --- scaling ------------------------------------------------------------------

// Reference: average of each group of d pixels, the last group over its own.
Bytes ReferenceScaleRow(const Bytes& src, int w, int d, int n) {
    // The source is w pixels of n bytes each, taken in groups of d, with truncating division. For
    // example, w 5 and d 2 on {10, 20, 30, 41, 200} gives 30/2 = 15, 71/2 = 35, and a last group
    // of one giving 200/1 = 200.
    Bytes out;
    for (int start = 0; start < w; start += d) {
        int count = std::min(d, w - start);
        for (int k = 0; k < n; k++) {
            int sum = 0;
            for (int i = 0; i < count; i++)
                sum += src[static_cast<size_t>(start + i) * n + k];
            out.push_back(static_cast<uint8_t>(sum / count));
        }
    }
    return out;
}

// The source is d rows of w pixels of n bytes each. Output byte i is the truncated average of byte
// i taken down all d rows.
Bytes ReferenceScaleCol(const Bytes& src, int w, int d, int n) {
    Bytes out(static_cast<size_t>(w) * n);
    for (size_t i = 0; i < out.size(); i++) {
        int sum = 0;
        for (int r = 0; r < d; r++)
            sum += src[static_cast<size_t>(r) * w * n + i];
        out[i] = static_cast<uint8_t>(sum / d);
    }
    return out;
}

// Five pixels make three groups. The fourth byte keeps 0xEE, which shows the entry writes exactly
// three output bytes and no more.
TEST(RasterScale, FivePixelsInGroupsOfTwo) {
    Bytes src = {10, 20, 30, 41, 200};
    Bytes dst(4, 0xEE);
    T.scaleRow1(src.data(), dst.data(), 5, 2);
    EXPECT_EQ(dst, (Bytes{15, 35, 200, 0xEE}));
}

// The source has w·d·n bytes, so the same data serves as w pixels for the row entry and as d rows
// of w pixels for the column entry.
TEST(RasterScale, RowsAndColumnsMatchThePlainLoop) {
    std::mt19937 random(1);
    struct Fixed {
        int n;
        Kx_ScaleRowFn row, col;
    };
    // These entries have the component count built in and take no n argument. Each is compared
    // against the general entry's output for the same n.
    const Fixed fixed[] = {{1, T.scaleRow1, T.scaleCol1}, {2, T.scaleRow2, T.scaleCol2},
                           {4, T.scaleRow4, T.scaleCol4}, {5, T.scaleRow5, T.scaleCol5}};
    for (int n : {1, 2, 3, 4, 5, 7, 32}) {
        for (int w : {1, 3, 17, 101, 333}) {
            for (int d : {1, 2, 3, 4, 7}) {
                Bytes src = RandomBytes(static_cast<size_t>(w) * d * n, random);
                // This is the group count rounded up. For example, w 17 and d 4 gives (17 + 3) / 4
                // = 5 output pixels.
                int outPixels = (w + d - 1) / d;
                // Three 0xEE guard bytes follow the expected output, so a write past the last
                // pixel makes the comparison fail.
                Bytes row(static_cast<size_t>(outPixels) * n + 3, 0xEE);
                T.scaleRow(src.data(), row.data(), w, d, n);
                Bytes expectedRow = ReferenceScaleRow(src, w, d, n);
                expectedRow.insert(expectedRow.end(), 3, 0xEE);
                ASSERT_EQ(row, expectedRow) << "row n " << n << " w " << w << " d " << d;
                Bytes col(static_cast<size_t>(w) * n + 3, 0xEE);
                T.scaleCol(src.data(), col.data(), w, d, n);
                Bytes expectedCol = ReferenceScaleCol(src, w, d, n);
                expectedCol.insert(expectedCol.end(), 3, 0xEE);
                ASSERT_EQ(col, expectedCol) << "col n " << n << " w " << w << " d " << d;
                // Only the fixed entry whose n matches runs, because the others would read the
                // data with the wrong pixel size.
                for (const Fixed& f : fixed) {
                    if (f.n != n)
                        continue;
                    Bytes fixedRow(row.size(), 0xEE), fixedCol(col.size(), 0xEE);
                    f.row(src.data(), fixedRow.data(), w, d);
                    f.col(src.data(), fixedCol.data(), w, d);
                    ASSERT_EQ(fixedRow, row) << "fixed row n " << n;
                    ASSERT_EQ(fixedCol, col) << "fixed col n " << n;
                }
            }
        }
    }
}

TEST(RasterScale, LargeGroupsDivideExactly) {
    // Sums just below a multiple of the group size are where a division by
    // reciprocal goes wrong first: d - 1 bytes of 255 and one of 254 average
    // to 254, d bytes of 255 to 255.
    for (int d : {2, 3, 7, 255, 1000, 4103, 4104, 9999}) {
        // With d − 1 bytes of 255 and one byte of 254, the sum is 255·d − 1, and truncating
        // division by d gives 254. The row call uses w = d, which makes one group and so one
        // output pixel. The column call uses a width of 1 and d rows, which gives one output byte.
        Bytes src(static_cast<size_t>(d), 255);
        src[static_cast<size_t>(d) / 2] = 254;
        uint8_t row = 0, col = 0;
        T.scaleRow1(src.data(), &row, d, d);
        T.scaleCol1(src.data(), &col, 1, d);
        EXPECT_EQ(row, 254) << d;
        EXPECT_EQ(col, 254) << d;
        // Both results still hold 254 from the first pair of calls, so reading 255 afterwards
        // shows the general entries did write.
        src[static_cast<size_t>(d) / 2] = 255;
        T.scaleRow(src.data(), &row, d, d, 1);
        T.scaleCol(src.data(), &col, 1, d, 1);
        EXPECT_EQ(row, 255) << d;
        EXPECT_EQ(col, 255) << d;
    }
}

// --- compositing ----------------------------------------------------------------

// A rectangle of w x h pixels of n bytes with `spare` bytes after each row.
struct Rect {
    // Every byte, spare ones included, starts random. Comparing the whole byte vectors therefore
    // also checks that the bytes between rows are left untouched.
    int w, h, n, stride;
    Bytes bytes;
    // stride is w·n plus spare, so rows are not packed. The source, destination and mask are each
    // given a different spare count, so mixing up one stride with another changes the result.
    Rect(int w_, int h_, int n_, int spare, std::mt19937& random)
        : w(w_), h(h_), n(n_), stride(w_ * n_ + spare), bytes(RandomBytes(static_cast<size_t>(stride) * h_, random)) {}
    // Gives the byte address of pixel (x, y), computed in size_t.
    uint8_t* At(int x, int y) { return &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * n]; }
};

// Over composites the source onto the destination. In writes the source scaled by the mask. InOver
// composites the mask-scaled source onto the destination.
enum class Blend { Over, In, InOver };

// Reference compositing of one pixel, straight from the formulas.
void ReferenceBlend(Blend blend, const uint8_t* s, int m, uint8_t* d, int n) {
    // Component 0 is the alpha. Scaling by (m + 1)/256 makes a mask of 255 the identity
    // (s·256/256) and a mask of 0 give zero for every byte. Under InOver the alpha is scaled by
    // the mask as well.
    int sa = s[0];
    if (blend == Blend::InOver)
        sa = s[0] * (m + 1) / 256;
    // Over with s 200, alpha 200 and d 100 gives 200 + 100·56/256 = 221. The & 0xFF keeps only the
    // low byte when the sum passes 255.
    for (int k = 0; k < n; k++) {
        int in = s[k] * (m + 1) / 256;
        if (blend == Blend::Over)
            d[k] = static_cast<uint8_t>((s[k] + d[k] * (256 - sa) / 256) & 0xFF);
        else if (blend == Blend::In)
            d[k] = static_cast<uint8_t>(in);
        else
            d[k] = static_cast<uint8_t>((in + d[k] * (256 - sa) / 256) & 0xFF);
    }
}

// The mask is a rectangle of maskStep-byte pixels, and only its first byte per pixel is read. A
// step of 3 makes the n-component entries skip mask bytes.
TEST(RasterBlend, EveryCompositingEntryMatchesThePlainLoop) {
    std::mt19937 random(2);
    for (int n : {1, 2, 3, 4, 5, 9}) {
        for (int w : {1, 7, 33}) {
            for (int maskStep : {1, 3}) {
                for (Blend blend : {Blend::Over, Blend::In, Blend::InOver}) {
                    const int h = 5;
                    // The mask uses a different stride from the other two, so a mask step or
                    // stride that is mixed up changes the result.
                    Rect src(w, h, n, 3, random), dst(w, h, n, 5, random), mask(w, h, maskStep, 1, random);
                    Rect expected = dst;
                    for (int y = 0; y < h; y++)
                        for (int x = 0; x < w; x++)
                            ReferenceBlend(blend, src.At(x, y), *mask.At(x, y), expected.At(x, y), n);
                    // The n-component entry, then the fixed ones where they exist.
                    std::vector<Rect> results;
                    // In and InOver share one signature, so the ternary picks between the two
                    // function pointers.
                    Rect viaN = dst;
                    if (blend == Blend::Over)
                        T.blendOverN(src.bytes.data(), src.stride, n, viaN.bytes.data(), viaN.stride, w, h);
                    else
                        (blend == Blend::In ? T.blendInMaskN : T.blendInMaskOverN)(
                            src.bytes.data(), src.stride, n, mask.bytes.data(), mask.stride, maskStep,
                            viaN.bytes.data(), viaN.stride, w, h);
                    ASSERT_EQ(viaN.bytes, expected.bytes) << "n " << n << " w " << w << " blend " << int(blend);
                    // Fixed entries exist only for 1 and 4 components and take no mask step. Other
                    // combinations therefore stop after the n-component check.
                    if ((n != 1 && n != 4) || maskStep != 1)
                        continue;
                    Rect viaFixed = dst;
                    if (blend == Blend::Over)
                        (n == 1 ? T.blendOver1 : T.blendOver4)(src.bytes.data(), src.stride, viaFixed.bytes.data(),
                                                               viaFixed.stride, w, h);
                    else if (blend == Blend::In)
                        (n == 1 ? T.blendIn1 : T.blendIn4)(src.bytes.data(), src.stride, mask.bytes.data(),
                                                           mask.stride, viaFixed.bytes.data(), viaFixed.stride, w, h);
                    else
                        (n == 1 ? T.blendInOver1 : T.blendInOver4)(src.bytes.data(), src.stride, mask.bytes.data(),
                                                                   mask.stride, viaFixed.bytes.data(),
                                                                   viaFixed.stride, w, h);
                    ASSERT_EQ(viaFixed.bytes, expected.bytes) << "fixed n " << n << " blend " << int(blend);
                }
            }
        }
    }
}

TEST(RasterBlend, NegativeStridesWalkRowsUpward) {
    // The same rectangles addressed from their last rows with negated
    // strides give the same result.
    std::mt19937 random(10);
    const int w = 9, h = 4;
    Rect src(w, h, 4, 2, random), mask(w, h, 1, 3, random), dst(w, h, 4, 1, random);
    // Both copies start from the same destination. One is walked from the top with positive
    // strides, the other from its last row with negated strides.
    Rect down = dst, up = dst;
    T.blendInOver4(src.bytes.data(), src.stride, mask.bytes.data(), mask.stride, down.bytes.data(), down.stride, w,
                   h);
    T.blendInOver4(src.At(0, h - 1), -src.stride, mask.At(0, h - 1), -mask.stride, up.At(0, h - 1), -up.stride, w,
                   h);
    EXPECT_EQ(up.bytes, down.bytes);
    // These calls composite over the results just compared, which are equal. The second pair of
    // calls therefore also starts from matching inputs.
    T.blendOver4(src.bytes.data(), src.stride, down.bytes.data(), down.stride, w, h);
    T.blendOver4(src.At(0, h - 1), -src.stride, up.At(0, h - 1), -up.stride, w, h);
    EXPECT_EQ(up.bytes, down.bytes);
}

TEST(RasterBlend, OpaqueAndTransparentSourcesFullAndEmptyMasks) {
    Bytes dst = {90, 80, 70, 60};
    Bytes opaque = {255, 1, 2, 3}, clear = {0, 0, 0, 0};
    Bytes d1 = dst;
    // An alpha of 255 leaves d·1/256 = 0 for every destination byte, so the source replaces the
    // destination.
    T.blendOver4(opaque.data(), 4, d1.data(), 4, 1, 1);
    EXPECT_EQ(d1, opaque);
    Bytes d2 = dst;
    // An alpha of 0 keeps d·256/256 = d and adds 0, so the destination is unchanged.
    T.blendOver4(clear.data(), 4, d2.data(), 4, 1, 1);
    EXPECT_EQ(d2, dst);

    Bytes src = {200, 150, 100, 50};
    uint8_t full = 255, none = 0;
    Bytes d3 = dst;
    // A mask of 255 scales by 256/256, so the source comes through unchanged. A mask of 0 scales
    // by 1/256, which truncates every byte to 0.
    T.blendIn4(src.data(), 4, &full, 1, d3.data(), 4, 1, 1);
    EXPECT_EQ(d3, src);
    T.blendIn4(src.data(), 4, &none, 1, d3.data(), 4, 1, 1);
    EXPECT_EQ(d3, (Bytes{0, 0, 0, 0}));
    Bytes d4 = dst;
    // With an empty mask the scaled source and its alpha are both 0, so nothing is added and
    // nothing is taken away.
    T.blendInOver4(src.data(), 4, &none, 1, d4.data(), 4, 1, 1);
    EXPECT_EQ(d4, dst);
}

// --- spans and masks ------------------------------------------------------------

TEST(RasterSpan, CoverageRisesAndFallsAndTheDeltasAreCleared) {
    // Up by 100, up by 155 (full), down by 55 (stored as 256 - 55), down to 0.
    Bytes delta = {100, 155, 0, 256 - 55, 256 - 200};
    // The running sum wraps at 256: 100, 255, 255, 255 + 201 = 456 → 200, then 200 + 56 = 256 → 0.
    // Afterwards the deltas must all be zero.
    Bytes dst(5, 0xEE);
    T.spanCopy1(delta.data(), 0, 5, dst.data());
    EXPECT_EQ(dst, (Bytes{100, 255, 255, 200, 0}));
    EXPECT_EQ(delta, Bytes(5, 0));
    // A start coverage carries in.
    Bytes delta2 = {0, 6};
    // The start 250 is carried in before the first delta: 250 + 0 = 250, then 250 + 6 = 256, which
    // wraps.
    T.spanCopy1(delta2.data(), 250, 2, dst.data());
    EXPECT_EQ(dst[0], 250);
    EXPECT_EQ(dst[1], 0);  // 256 wraps to 0
}

// Reference: coverage c per pixel from the running sum of the deltas.
std::vector<int> Coverage(const Bytes& delta, int start) {
    // Coverage starts at start and adds each delta byte modulo 256, just as the span entries are
    // expected to accumulate it.
    std::vector<int> out;
    int c = start;
    for (uint8_t byte : delta) {
        c = (c + byte) % 256;
        out.push_back(c);
    }
    return out;
}

// Byte 0 gets coverage c over its old value. Bytes 1 to 3 move from their old value toward the
// colour by c/256. For example, d 100, colour 200 and c 128 give a difference of −12800, which
// floors to −50 after dividing by 256, so the byte becomes 150.
void ReferenceColorOver(const uint8_t* color, int c, uint8_t* d) {
    d[0] = static_cast<uint8_t>(d[0] * (256 - c) / 256 + c);
    for (int k = 1; k < 4; k++) {
        int diff = (d[k] - color[k - 1]) * (256 - c);
        // A negative difference is floored, not truncated toward zero. For example, −12800/256 =
        // −50 exactly, while −12801 gives −51.
        int shifted = diff >= 0 ? diff / 256 : -((-diff + 255) / 256);  // floor
        d[k] = static_cast<uint8_t>(shifted + color[k - 1]);
    }
}

// Starts of 255 and counts such as 257 make the running coverage wrap both within a span and at
// its start.
TEST(RasterSpan, SpansMatchThePlainLoop) {
    std::mt19937 random(4);
    const uint8_t color[3] = {200, 17, 99};
    for (int count : {1, 2, 15, 257}) {
        for (int start : {0, 1, 128, 255}) {
            Bytes delta = RandomBytes(static_cast<size_t>(count), random);
            std::vector<int> c = Coverage(delta, start);
            // Each destination is one byte longer than the span covers. That last random byte must
            // survive, so a write past count fails the comparison.
            Bytes one = RandomBytes(static_cast<size_t>(count) + 1, random);
            Bytes four = RandomBytes(static_cast<size_t>(count) * 4 + 1, random);
            Bytes expectedCopy = one, expectedOver = one, expectedFour = four;
            for (int i = 0; i < count; i++) {
                expectedCopy[i] = static_cast<uint8_t>(c[i]);
                // Coverage over a one-byte destination: c + (256 − c)·d/256. For example, c 100
                // and d 50 give 100 + 30 = 130.
                expectedOver[i] = static_cast<uint8_t>(c[i] + (256 - c[i]) * one[i] / 256);
                ReferenceColorOver(color, c[i], &expectedFour[4 * static_cast<size_t>(i)]);
            }
            Bytes d = delta, copy = one;
            T.spanCopy1(d.data(), start, count, copy.data());
            EXPECT_EQ(copy, expectedCopy);
            EXPECT_EQ(d, Bytes(delta.size(), 0));
            d = delta;
            Bytes over = one;
            T.spanOver1(d.data(), start, count, over.data());
            EXPECT_EQ(over, expectedOver);
            EXPECT_EQ(d, Bytes(delta.size(), 0));
            d = delta;
            Bytes painted = four;
            T.spanColorOver4(color, d.data(), start, count, painted.data());
            EXPECT_EQ(painted, expectedFour) << "count " << count << " start " << start;
            EXPECT_EQ(d, Bytes(delta.size(), 0));
        }
    }
}

// maskOver1 follows the Over formula, taking the mask byte as the source and its own alpha.
// maskColorOver4 takes the mask byte as coverage for the colour.
TEST(RasterMask, MaskEntriesMatchThePlainLoop) {
    std::mt19937 random(6);
    const uint8_t color[3] = {3, 250, 128};
    for (int w : {1, 5, 31}) {
        const int h = 4;
        // Source, destination and mask strides differ here too, so each entry must step each
        // rectangle by its own stride.
        Rect mask(w, h, 1, 3, random), dst1(w, h, 1, 2, random), dst4(w, h, 4, 7, random);
        Rect copied = dst1, over = dst1, painted = dst4;
        Rect expectedCopy = dst1, expectedOver = dst1, expectedPaint = dst4;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int m = *mask.At(x, y);
                *expectedCopy.At(x, y) = static_cast<uint8_t>(m);
                uint8_t* o = expectedOver.At(x, y);
                *o = static_cast<uint8_t>((m + *o * (256 - m) / 256) & 0xFF);
                ReferenceColorOver(color, m, expectedPaint.At(x, y));
            }
        }
        T.maskCopy1(mask.bytes.data(), mask.stride, copied.bytes.data(), copied.stride, w, h);
        T.maskOver1(mask.bytes.data(), mask.stride, over.bytes.data(), over.stride, w, h);
        T.maskColorOver4(color, mask.bytes.data(), mask.stride, painted.bytes.data(), painted.stride, w, h);
        EXPECT_EQ(copied.bytes, expectedCopy.bytes);
        EXPECT_EQ(over.bytes, expectedOver.bytes);
        EXPECT_EQ(painted.bytes, expectedPaint.bytes);
    }
}

// Each call either has a non-positive width or a zero height. The 0xEE fill must remain
// afterwards, and the span deltas must not be cleared.
TEST(RasterMask, EmptyRectanglesWriteNothing) {
    std::mt19937 random(8);
    Bytes src = RandomBytes(64, random), mask = RandomBytes(64, random), delta(16, 9);
    Bytes dst(64, 0xEE);
    const uint8_t color[3] = {1, 2, 3};
    // A width of 4 is paired with a height of 0, so both dimensions are tried at zero. A width of
    // −1 must also be treated as empty.
    for (int w : {0, -1, 4}) {
        int h = w == 4 ? 0 : 4;
        T.blendOverN(src.data(), 16, 4, dst.data(), 16, w, h);
        T.blendInMaskN(src.data(), 16, 4, mask.data(), 4, 1, dst.data(), 16, w, h);
        T.blendInOver4(src.data(), 16, mask.data(), 4, dst.data(), 16, w, h);
        T.maskCopy1(mask.data(), 4, dst.data(), 4, w, h);
        T.maskColorOver4(color, mask.data(), 4, dst.data(), 16, w, h);
        T.imageCopy4(src.data(), 4, 4, dst.data(), 16, 0, 0, 0x10000, 0, 0, 0x10000, w, h);
    }
    T.spanColorOver4(color, delta.data(), 0, 0, dst.data());
    T.scaleRow(src.data(), dst.data(), 0, 2, 3);
    T.scaleCol(src.data(), dst.data(), 4, 0, 3);  // a row count of 0 is refused
    // A 33-component row is also expected to leave the destination untouched, as the final check
    // shows.
    T.scaleRow(src.data(), dst.data(), 4, 2, 33);
    EXPECT_EQ(dst, Bytes(64, 0xEE));
    EXPECT_EQ(delta, Bytes(16, 9));
}

// --- bilinear sampling ------------------------------------------------------------

// Reference sampler: pixel (x, y) component k of a packed image, 0 outside.
struct Image {
    // Pixels are packed with no row padding, so pixel (x, y) starts at (y·width + x)·n.
    int width, height, n;
    Bytes bytes;
    // Anything outside the image reads as 0, so samples near an edge blend toward zero.
    int At(int64_t x, int64_t y, int k) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return bytes[static_cast<size_t>((y * width + x) * n + k)];
    }
    // Mix with a floor division, as the arithmetic shift rounds.
    static int Mix(int a, int b, int64_t f) {
        // This mixes from a to b by f/65536 with a floored shift. For example, a 255, b 0 and f
        // 0x8000 give 255 − 128 = 127.
        int64_t p = (b - a) * f;
        return a + static_cast<int>(p >= 0 ? p / 65536 : -((-p + 65535) / 65536));
    }
    int Sample(int64_t u, int64_t v, int k) const {
        // u and v are 16.16 fixed point. Floor division sends u = −0x8000 to x = −1, not to 0.
        int64_t x = u >= 0 ? u / 65536 : -((-u + 65535) / 65536);
        int64_t y = v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
        // The fractions are always between 0 and 65535, because x and y were floored. The sample
        // mixes across first, then down.
        int64_t fx = u - x * 65536, fy = v - y * 65536;
        int top = Mix(At(x, y, k), At(x + 1, y, k), fx);
        int bottom = Mix(At(x, y + 1, k), At(x + 1, y + 1, k), fx);
        return Mix(top, bottom, fy);
    }
};

// The image takes exactly width·height·n random bytes, matching Image's packed layout.
Image RandomImage(int width, int height, int n, std::mt19937& random) {
    return Image{width, height, n, RandomBytes(static_cast<size_t>(width) * height * n, random)};
}

TEST(RasterSample, ExactPositionsEdgesAndMixing) {
    std::mt19937 random(9);
    Image image = RandomImage(3, 2, 4, random);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            uint8_t pixel[4];
            // A whole-pixel position shifted by 16 has zero fractions, so the sample must return
            // that pixel exactly.
            Kx_SampleBilinear4(int64_t(x) << 16, int64_t(y) << 16, image.bytes.data(), 3, 2, pixel);
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(pixel[k], image.At(x, y, k));
                EXPECT_EQ(Kx_SampleBilinearN(int64_t(x) << 16, int64_t(y) << 16, image.bytes.data(), 3, 2, 4, k),
                          image.At(x, y, k));
            }
        }
    }
    // On the last column, half a pixel on: half the way to transparent black.
    Image gray{2, 1, 1, {0, 200}};
    // Here x = 1 and fx = 0x8000, which mixes 200 with the 0 beyond the right edge: 200 − 100 =
    // 100.
    EXPECT_EQ(Kx_SampleBilinear1((1 << 16) + 0x8000, 0, gray.bytes.data(), 2, 1), 100);
    // Here x = −1, so both neighbours are 0: the one outside the image and gray's first pixel.
    EXPECT_EQ(Kx_SampleBilinear1(-0x8000, 0, gray.bytes.data(), 2, 1), 0);  // (0 + 0) / 2
    // The top row gives 200 and the row below lies outside, giving 0. Mixing by 0x4000/65536 gives
    // 200 − 50 = 150.
    EXPECT_EQ(Kx_SampleBilinear1(1 << 16, 0x4000, gray.bytes.data(), 2, 1), 150);  // toward the empty row below

    const uint8_t p[4] = {255, 0, 255, 0}, q[4] = {0, 255, 0, 255};
    uint8_t out[4];
    // Going from 255 to 0 gives 255 + floor(−127.5) = 127. Going from 0 to 255 gives floor(127.5)
    // = 127.
    Kx_Lerp4(0x8000, p, q, out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{127, 127, 127, 127}));  // floor of 127.5 both ways
}

// Target rectangle of the walk: w x h pixels with spare bytes after rows.
struct Walk {
    // u and v are the 16.16 start position. du and dv are added for each pixel across, and duRow
    // and dvRow for each row down.
    int u, v, du, dv, duRow, dvRow, w, h;
};

// Copy entries write every image component. The Over entries composite on alpha, and ColorOver4
// takes the one-component image as coverage.
enum class ImageOp { CopyN, Copy1, Copy4, Over1, Over4, ColorOver4 };

// Passes the walk unchanged to the matching table entry. color is read only by ColorOver4.
void RunImageOp(ImageOp op, const Image& image, Rect& dst, const Walk& k, const uint8_t* color) {
    const uint8_t* im = image.bytes.data();
    uint8_t* d = dst.bytes.data();
    switch (op) {
    case ImageOp::CopyN:
        T.imageCopyN(im, image.width, image.height, image.n, d, dst.stride, k.u, k.v, k.du, k.dv, k.duRow,
                     k.dvRow, k.w, k.h);
        break;
    case ImageOp::Copy1:
        T.imageCopy1(im, image.width, image.height, d, dst.stride, k.u, k.v, k.du, k.dv, k.duRow, k.dvRow, k.w, k.h);
        break;
    case ImageOp::Copy4:
        T.imageCopy4(im, image.width, image.height, d, dst.stride, k.u, k.v, k.du, k.dv, k.duRow, k.dvRow, k.w, k.h);
        break;
    case ImageOp::Over1:
        T.imageOver1(im, image.width, image.height, d, dst.stride, k.u, k.v, k.du, k.dv, k.duRow, k.dvRow, k.w, k.h);
        break;
    case ImageOp::Over4:
        T.imageOver4(im, image.width, image.height, d, dst.stride, k.u, k.v, k.du, k.dv, k.duRow, k.dvRow, k.w, k.h);
        break;
    case ImageOp::ColorOver4:
        T.imageColorOver4(color, im, image.width, image.height, d, dst.stride, k.u, k.v, k.du, k.dv, k.duRow,
                          k.dvRow, k.w, k.h);
        break;
    }
}

// The reference walk: each pixel's position computed afresh in 64 bits.
void ReferenceImageOp(ImageOp op, const Image& image, Rect& dst, const Walk& k, const uint8_t* color) {
    // Computing u and v from x and y directly means no error can build up from stepping, which a
    // walk that accumulates its position could suffer.
    for (int y = 0; y < k.h; y++) {
        for (int x = 0; x < k.w; x++) {
            int64_t u = int64_t(k.u) + int64_t(y) * k.duRow + int64_t(x) * k.du;
            int64_t v = int64_t(k.v) + int64_t(y) * k.dvRow + int64_t(x) * k.dv;
            uint8_t* d = dst.At(x, y);
            // Component 0 of the sample is the alpha for the Over entries and the coverage for
            // ColorOver4.
            int s0 = image.Sample(u, v, 0);
            switch (op) {
            case ImageOp::CopyN:
            case ImageOp::Copy1:
            case ImageOp::Copy4:
                for (int c = 0; c < image.n; c++)
                    d[c] = static_cast<uint8_t>(image.Sample(u, v, c));
                break;
            case ImageOp::Over1:
                // This is the same formula as the single-byte span Over, with the sample in place
                // of the coverage.
                d[0] = static_cast<uint8_t>(s0 + (256 - s0) * d[0] / 256);
                break;
            case ImageOp::Over4:
                for (int c = 0; c < 4; c++)
                    d[c] = static_cast<uint8_t>((image.Sample(u, v, c) + d[c] * (256 - s0) / 256) & 0xFF);
                break;
            case ImageOp::ColorOver4:
                ReferenceColorOver(color, s0, d);
                break;
            }
        }
    }
}

// one is 1.0 in 16.16. A step of 2·one skips every other source pixel, and one/2 samples between
// pixels.
TEST(RasterImage, WalksMatchThePlainLoopAtEveryScale) {
    const int one = 0x10000;
    // The rotated steps (45000, 40000) and (−40000, 45000) are perpendicular. The starting walks
    // also cover positions that map outside the image and read 0.
    const Walk walks[] = {
        {0, 0, one, 0, 0, one, 13, 7},                       // identity
        {0, 0, 2 * one, 0, 0, 2 * one, 6, 3},                // integer down-scale
        {0, 0, one / 2, 0, 0, one / 2, 27, 15},              // integer up-scale
        {one / 3, one / 5, 3 * one / 2, 0, 0, 5 * one / 4, 9, 6},  // fractional scales
        {-3 * one, -2 * one, 7 * one / 10, 0, 0, 2 * one / 3, 31, 17},  // starts outside
        {5 * one, -one, 45000, 40000, -40000, 45000, 21, 19},  // rotated
    };
    const uint8_t color[3] = {40, 220, 7};
    std::mt19937 random(12);
    struct OpShape {
        ImageOp op;
        int imageN, dstN;
    };
    // ColorOver4 reads a one-component image and writes a four-component destination. Every other
    // entry uses the same count on both sides.
    const OpShape ops[] = {{ImageOp::CopyN, 3, 3},  {ImageOp::CopyN, 5, 5}, {ImageOp::Copy1, 1, 1},
                           {ImageOp::Copy4, 4, 4},  {ImageOp::Over1, 1, 1}, {ImageOp::Over4, 4, 4},
                           {ImageOp::ColorOver4, 1, 4}};
    for (const Walk& walk : walks) {
        for (const OpShape& shape : ops) {
            // A fresh random image and destination are made for each pair, so every walk sees
            // different data.
            Image image = RandomImage(13, 7, shape.imageN, random);
            Rect dst(walk.w, walk.h, shape.dstN, 3, random);
            Rect expected = dst;
            RunImageOp(shape.op, image, dst, walk, color);
            ReferenceImageOp(shape.op, image, expected, walk, color);
            ASSERT_EQ(dst.bytes, expected.bytes) << "op " << int(shape.op) << " walk du " << walk.du;
        }
    }
    // At identity a copy is the image itself.
    Image image = RandomImage(13, 7, 4, random);
    // No spare bytes, so the destination's layout equals the packed image. At identity the
    // fractions are always zero, so the bytes must match exactly.
    Rect dst(13, 7, 4, 0, random);
    RunImageOp(ImageOp::Copy4, image, dst, walks[0], color);
    EXPECT_EQ(dst.bytes, image.bytes);
}

TEST(RasterImage, PositionsBeyondThirtyTwoBitsAndHugeImages) {
    // Steps this large overflow a 32-bit accumulator within two pixels; the
    // walk carries them in 64 bits and samples outside the image (0).
    std::mt19937 random(13);
    Image image = RandomImage(4, 4, 1, random);
    // The first two walks reach twice a 32-bit extreme by their second pixel. The third mixes a
    // maximal step across with a minimal step down.
    const Walk walks[] = {
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 50, 40},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, 50, 40},
        {0, 0, INT_MAX, 0, INT_MIN, 0, 9, 9},
    };
    // The reference computes each position in 64 bits and reads 0 outside the image. Matching it
    // shows the entry's positions did not wrap back into the image.
    for (const Walk& walk : walks) {
        Rect dst(walk.w, walk.h, 1, 1, random);
        Rect expected = dst;
        RunImageOp(ImageOp::Copy1, image, dst, walk, nullptr);
        ReferenceImageOp(ImageOp::Copy1, image, expected, walk, nullptr);
        EXPECT_EQ(dst.bytes, expected.bytes);
    }
    // An image whose bytes cannot all be addressed is refused outright.
    Bytes dst(16, 0xEE);
    // The image memory is only 32 bytes, far smaller than the sizes claimed. The destination
    // keeping its 0xEE fill shows that none of the calls sampled.
    uint8_t pixel[32] = {};
    T.imageCopyN(pixel, INT_MAX, INT_MAX, 32, dst.data(), 4, 0, 0, 0x10000, 0, 0, 0x10000, 4, 4);
    T.imageCopy4(pixel, INT_MAX, INT_MAX, dst.data(), 16, INT_MAX, INT_MAX, 0, 0, 0, 0, 1, 1);
    // A one-pixel image of 33 components must also leave the destination untouched.
    T.imageCopyN(pixel, 1, 1, 33, dst.data(), 4, 0, 0, 0x10000, 0, 0, 0x10000, 4, 4);
    EXPECT_EQ(dst, Bytes(16, 0xEE));
}

// The entries are compared with the named functions so each slot is known to hold the right one.
TEST(RasterTable, EntriesInTheirPlaces) {
    EXPECT_EQ(T.scaleRow, Kx_ScaleRow);
    EXPECT_EQ(T.scaleCol5, Kx_ScaleCol5);
    EXPECT_EQ(T.blendOverN, Kx_BlendOverN);
    // The single-byte mask Over slot holds the same function as the single-byte blend Over.
    EXPECT_EQ(T.maskOver1, Kx_BlendOver1);
    EXPECT_EQ(T.maskColorOver4, Kx_MaskColorOver4);
    EXPECT_EQ(T.imageCopyN, Kx_ImageCopyN);
    EXPECT_EQ(T.imageColorOver4, Kx_ImageColorOver4);
}

}  // namespace
