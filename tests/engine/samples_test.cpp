// Image sample helpers: the worked examples, then every unpacking routine
// against a plain bit-by-bit loop over random rows of odd widths and strides,
// and /Decode ranges against a direct evaluation of their formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kx_samples.h"

namespace {

// Unpacks a single row into a buffer filled with the 0xEE sentinel; the row has w samples plus one
// pad byte per started group of `pad` samples. For example, w 10 with pad 1 gives 20 bytes, and w
// 3 with pad 3 gives 4. The buffer of 2w+8 bytes leaves spare room, and every byte past the row
// must still be 0xEE.
std::vector<uint8_t> Unpack(Kx_UnpackSamplesFn unpack, std::vector<uint8_t> src, int w, int pad) {
    std::vector<uint8_t> dst(static_cast<size_t>(2 * w + 8), 0xEE);
    unpack(src.data(), static_cast<int>(src.size()), dst.data(), static_cast<int>(dst.size()), w, 1, pad);
    size_t written = static_cast<size_t>(w) + (pad > 0 ? static_cast<size_t>((w + pad - 1) / pad) : 0);
    for (size_t i = written; i < dst.size(); i++)
        EXPECT_EQ(dst[i], 0xEE) << "byte " << i << " written past the row";
    dst.resize(written);
    return dst;
}

TEST(SampleUnpack, WorkedExamples) {
    // 0xA5 0xC0 starts with the bits 1010010111; each 1 becomes 255 and each 0 becomes 0.
    EXPECT_EQ(Unpack(Kx_UnpackSamples1, {0xA5, 0xC0}, 10, 0),
              (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255, 255, 255}));
    // With pad 1, a 255 comes before every sample, doubling the row to 20 bytes.
    EXPECT_EQ(Unpack(Kx_UnpackSamples1, {0xA5, 0xC0}, 10, 1),
              (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 0, 255, 0, 255, 255, 255, 0, 255, 255, 255,
                                    255, 255, 255}));
    // 0x3F holds the 4-bit samples 3 and 15, which scale to 3*17 = 51 and 255.
    EXPECT_EQ(Unpack(Kx_UnpackSamples4, {0x3F}, 2, 0), (std::vector<uint8_t>{51, 255}));
    // 0x1B holds the 2-bit samples 0, 1, 2 and 3, which scale by 85.
    EXPECT_EQ(Unpack(Kx_UnpackSamples2, {0x1B}, 4, 0), (std::vector<uint8_t>{0, 85, 170, 255}));
    // One 255 comes before the group of three 8-bit samples, which are copied unchanged.
    EXPECT_EQ(Unpack(Kx_UnpackSamples8, {7, 8, 9}, 3, 3), (std::vector<uint8_t>{255, 7, 8, 9}));
}

TEST(SampleUnpack, TableHoldsTheHelpersInOrder) {
    EXPECT_EQ(Kx_SampleUnpackTable.applyDecodeRanges, Kx_ApplyDecodeRanges);
    EXPECT_EQ(Kx_SampleUnpackTable.unpack1, Kx_UnpackSamples1);
    EXPECT_EQ(Kx_SampleUnpackTable.unpack2, Kx_UnpackSamples2);
    EXPECT_EQ(Kx_SampleUnpackTable.unpack4, Kx_UnpackSamples4);
    EXPECT_EQ(Kx_SampleUnpackTable.unpack8, Kx_UnpackSamples8);
}

// The plain reference: sample k of a row of `bits`-bit samples, read bit by
// bit from the most significant, scaled to 0..255.
int ReferenceSample(const uint8_t* row, int k, int bits) {
    // Sample k starts at bit k*bits and is read one bit at a time from the high end of each byte;
    // the division is exact because 255 is divisible by 1, 3 and 15. For example, a 2-bit sample
    // of 2 gives 2*255/3 = 170.
    int value = 0;
    for (int b = 0; b < bits; b++) {
        long bit = static_cast<long>(k) * bits + b;
        value = (value << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return value * 255 / ((1 << bits) - 1);
}

TEST(SampleUnpack, MatchesAPlainLoopOverRandomRows) {
    struct Width {
        int bits;
        Kx_UnpackSamplesFn unpack;
    };
    const Width widths[] = {{1, Kx_UnpackSamples1}, {2, Kx_UnpackSamples2}, {4, Kx_UnpackSamples4},
                            {8, Kx_UnpackSamples8}};
    // The fixed seed makes every run use the same rows, so a failure repeats.
    std::mt19937 random(5);
    for (const Width& width : widths) {
        for (int w : {1, 3, 7, 8, 9, 13, 31, 33, 101}) {
            for (int pad : {0, 1, 2, 3, 4, 5}) {
                const int h = 5;
                // Bytes for w samples rounded up, plus 3 random spare bytes; for example, 13
                // one-bit samples need 2 bytes, giving a stride of 5. A routine reading past its
                // row would pick up the spare bytes.
                int srcStride = (w * width.bits + 7) / 8 + 3;  // odd spare bytes after each row
                // For example, w 7 with pad 3 gives 7 + 3 = 10 bytes.
                int rowOut = w + (pad ? (w + pad - 1) / pad : 0);
                // The 5 bytes between output rows must keep 0xEE, which catches writes past a row.
                int dstStride = rowOut + 5;
                std::vector<uint8_t> src(static_cast<size_t>(srcStride) * h);
                for (uint8_t& byte : src)
                    byte = static_cast<uint8_t>(random());
                std::vector<uint8_t> dst(static_cast<size_t>(dstStride) * h, 0xEE);
                // All 5 rows are unpacked in one call, so the strides are tested as well.
                width.unpack(src.data(), srcStride, dst.data(), dstStride, w, h, pad);

                std::vector<uint8_t> expected(dst.size(), 0xEE);
                for (int y = 0; y < h; y++) {
                    uint8_t* out = &expected[static_cast<size_t>(y) * dstStride];
                    for (int k = 0; k < w; k++) {
                        // The pad byte goes before each sample whose index is a multiple of `pad`,
                        // that is, at the start of each group.
                        if (pad && k % pad == 0)
                            *out++ = 255;
                        *out++ = static_cast<uint8_t>(ReferenceSample(&src[static_cast<size_t>(y) * srcStride], k,
                                                                      width.bits));
                    }
                }
                ASSERT_EQ(dst, expected) << width.bits << "-bit, w " << w << ", pad " << pad;
            }
        }
    }
}

TEST(SampleUnpack, NegativeStridesWalkUpwardAndEmptyRowsWriteNothing) {
    // As 4-bit samples, 0xF0 gives 255, 0 and 0x0F gives 0, 255.
    std::vector<uint8_t> src = {0xF0, 0x0F};  // row 0, row 1
    std::vector<uint8_t> dst(16, 0xEE);
    // Start at the last rows and walk back.
    Kx_UnpackSamples4(&src[1], -1, &dst[4], -4, 2, 2, 0);
    EXPECT_EQ(dst, (std::vector<uint8_t>{255, 0, 0xEE, 0xEE, 0, 255, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                         0xEE, 0xEE, 0xEE}));
    std::vector<uint8_t> untouched(16, 0xEE);
    for (Kx_UnpackSamplesFn unpack :
         {Kx_UnpackSamples1, Kx_UnpackSamples2, Kx_UnpackSamples4, Kx_UnpackSamples8}) {
        // A width of 0, with or without pad, and a height of 0 must each write nothing.
        unpack(src.data(), 1, untouched.data(), 8, 0, 2, 0);
        unpack(src.data(), 1, untouched.data(), 8, 0, 2, 1);
        unpack(src.data(), 1, untouched.data(), 8, 4, 0, 0);
    }
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
}

// --- /Decode ------------------------------------------------------------------

TEST(DecodeRanges, WorkedExamples) {
    // Component 1 inverted: 255 -> 0, 0 -> 254 (alpha untouched with first 1).
    std::vector<uint8_t> bytes = {255, 255, 7, 0, 128, 128};
    // Three pixels of two components each; with `first` 1, the one range applies to component 1
    // only. By lo + floor((v+1)(hi-lo)/256) with lo 255 and hi 0, the value 128 becomes 255 - 129
    // = 126.
    Kx_Pixmap pixmap = {0, 0, 3, 1, 2, bytes.data()};
    const double inverted[2] = {1, 0};
    Kx_ApplyDecodeRanges(&pixmap, 1, inverted);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 0, 7, 254, 128, 126}));

    // (0, 1) for every component changes nothing.
    std::vector<uint8_t> rgb = {1, 2, 3, 4, 250, 251, 252, 253};
    std::vector<uint8_t> before = rgb;
    Kx_Pixmap rgbPixmap = {0, 0, 2, 1, 4, rgb.data()};
    // With the pair (0, 1), hi is 255, and floor((v+1)*255/256) returns v for every byte from 0 to
    // 255.
    const double identity[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    Kx_ApplyDecodeRanges(&rgbPixmap, 0, identity);
    // With `first` 1, only the last three pairs are read, and they change nothing either.
    Kx_ApplyDecodeRanges(&rgbPixmap, 1, identity);
    EXPECT_EQ(rgb, before);
}

TEST(DecodeRanges, MatchesTheFormulaAndClampsInsteadOfWrapping) {
    struct Range {
        double min, max;
    };
    // These include reversed, equal, negative and huge ranges, and ranges that push results
    // outside 0..255.
    const Range ranges[] = {{0, 1},      {1, 0},     {0.2, 0.8}, {0, 2},   {-1, 1},          {0.5, 0.5},
                            {-0.3, 1.7}, {2, -1},    {1e9, -1e9}, {-5, -4}, {0.999, 0.001}};
    std::mt19937 random(3);
    // `first` 0 and 1 check that the decode array starts at component `first`.
    for (int first : {0, 1}) {
        for (const Range& range : ranges) {
            const int n = 3, w = 17, h = 3;
            std::vector<uint8_t> bytes(static_cast<size_t>(n) * w * h);
            for (uint8_t& byte : bytes)
                byte = static_cast<uint8_t>(random());
            std::vector<uint8_t> original = bytes;
            // The range under test for the last component, (0, 1) for the others.
            std::vector<double> decode;
            // One pair for each component from `first` on, so with `first` 1 and 3 components
            // there are 2 pairs.
            for (int i = first; i < n; i++) {
                decode.push_back(i == n - 1 ? range.min : 0);
                decode.push_back(i == n - 1 ? range.max : 1);
            }
            Kx_Pixmap pixmap = {0, 0, w, h, n, bytes.data()};
            Kx_ApplyDecodeRanges(&pixmap, first, decode.data());

            // The model clamps each end to plus or minus 1e6 before scaling, so 1e9 behaves like
            // 1e6.
            double min = std::fmax(-1e6, std::fmin(1e6, range.min));
            double max = std::fmax(-1e6, std::fmin(1e6, range.max));
            // Ends are scaled by 255 and truncated toward zero: 0.2 gives 51 and 0.8 gives 204.
            long lo = static_cast<long>(min * 255), hi = static_cast<long>(max * 255);
            for (size_t i = 0; i < bytes.size(); i++) {
                if (i % n != static_cast<size_t>(n - 1)) {
                    ASSERT_EQ(bytes[i], original[i]);
                    continue;
                }
                // For 0.2..0.8, the byte 0 gives 51 + floor(153/256) = 51 and the byte 255 gives
                // 51 + 153 = 204.
                long exact = lo + static_cast<long>(std::floor((original[i] + 1) * (hi - lo) / 256.0));
                // Results are clamped, not wrapped: for (0, 2), hi is 510, so 255 maps to 510 and
                // is stored as 255.
                long expected = exact < 0 ? 0 : exact > 255 ? 255 : exact;
                ASSERT_EQ(bytes[i], expected) << range.min << ".." << range.max << " byte " << int(original[i]);
            }
        }
    }
}

TEST(DecodeRanges, OutOfContractArgumentsChangeNothing) {
    std::vector<uint8_t> bytes(12, 100);
    const double decode[4] = {1, 0, 1, 0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double nanPair[2] = {nan, nan};
    Kx_Pixmap badFirst = {0, 0, 3, 1, 2, bytes.data()};
    // `first` 2 with only 2 components leaves no component to decode.
    Kx_ApplyDecodeRanges(&badFirst, 2, decode);
    Kx_Pixmap zeroWidth = {0, 0, 0, 4, 2, bytes.data()};
    Kx_ApplyDecodeRanges(&zeroWidth, 1, decode);
    Kx_Pixmap tooMany = {0, 0, 1, 1, 33, bytes.data()};
    // 33 components is outside what the routine accepts, so the bytes are left as they were.
    Kx_ApplyDecodeRanges(&tooMany, 1, decode);
    EXPECT_EQ(bytes, std::vector<uint8_t>(12, 100));
    // NaN pairs count as (0, 0): everything becomes 0.
    Kx_Pixmap single = {0, 0, 12, 1, 1, bytes.data()};
    Kx_ApplyDecodeRanges(&single, 0, nanPair);
    EXPECT_EQ(bytes, std::vector<uint8_t>(12, 0));
}

}  // namespace
