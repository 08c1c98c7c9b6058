// Raster primitives over a 4,000 x 4,000 pixmap, in bytes of destination
// per second and as a ratio to memcpy of the same bytes measured in the same
// run (the memory-bandwidth limit). Target: solid painting and compositing at
// least 0.25 of memcpy. Each primitive is timed several times, interleaved
// with its memcpy, and the best time of each counts.
// Usage: bench_raster [side] [rounds]
#include "kx_raster.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills four bytes from each 32-bit word of a Mersenne Twister with a fixed seed, so every run
// gets the same buffers. A final partial word copies only the bytes left: for a count of 6, four
// bytes and then two.
std::vector<uint8_t> Random(size_t count, unsigned seed) {
    std::vector<uint8_t> bytes(count);
    std::mt19937 random(seed);
    // The last `memcpy` is limited to `count - i` bytes, so the fill never writes past the end.
    for (size_t i = 0; i < count; i += 4) {
        uint32_t word = random();
        std::memcpy(&bytes[i], &word, std::min<size_t>(4, count - i));
    }
    return bytes;
}

// Premultiplied four-byte pixels: colour bytes no larger than alpha.
void Premultiply(std::vector<uint8_t>& pixels) {
    // Byte 0 of each pixel is the alpha and bytes 1 to 3 are scaled by it. For example, 200 with
    // alpha 128 becomes 200*128/255 = 100. The arithmetic is done in int, so the product cannot
    // overflow a byte. A trailing partial pixel is skipped.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        for (int k = 1; k < 4; k++)
            pixels[i + k] = static_cast<uint8_t>(pixels[i + k] * pixels[i] / 255);
}

struct Case {
    const char* group;
    const char* name;
    // The same count sizes both the `memcpy` baseline and the MB figures, so a case's ratio
    // compares equal byte counts.
    size_t bytes;                 // destination bytes one run writes
    // Runs before every timed run, outside the timing. The span cases use it to restore `delta`.
    std::function<void()> reset;  // untimed, before each run
    std::function<void()> run;
};

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int w = side, h = side;
    // `w` is cast before the multiplication, so the pixel count is computed in `size_t` rather
    // than in int.
    const size_t pixels = static_cast<size_t>(w) * h;
    // Every case calls its primitive through this table.
    const Kx_DrawOps& T = Kx_DrawTable;

    std::vector<uint8_t> src4 = Random(pixels * 4, 1), dst4 = Random(pixels * 4, 2);
    Premultiply(src4);
    Premultiply(dst4);
    std::vector<uint8_t> src1 = Random(pixels, 3), dst1 = Random(pixels, 4), mask = Random(pixels, 5);
    // `deltaSaved` keeps the original bytes. `refillDeltas` copies them back into `delta` before
    // each span run, so each run starts from the same input whatever the previous run left there.
    std::vector<uint8_t> deltaSaved = Random(pixels, 6), delta(pixels);
    // `half` is the destination of the scaling cases. It is as large as the full four-byte pixmap,
    // which fits every output offset used below.
    std::vector<uint8_t> half(pixels * 4);
    const uint8_t color[3] = {200, 120, 40};
    // Four-byte images use `stride4 = w * 4` bytes per row. The one-byte planes use `w`.
    const int stride4 = w * 4;
    auto refillDeltas = [&] { std::memcpy(delta.data(), deltaSaved.data(), pixels); };
    auto nothing = [] {};

    // The destination buffers are shared by all cases and never reset, so each case starts from
    // whatever the cases before it left. The step arguments of the image cases match their labels
    // as fractions of 0x10000: 0xC000 is 0.75 of it and 0x18000 is 1.5.
    std::vector<Case> cases = {
        {"solid", "Kx_MaskColorOver4", pixels * 4, nothing,
         [&] { T.maskColorOver4(color, mask.data(), w, dst4.data(), stride4, w, h); }},
        {"solid", "Kx_SpanColorOver4 (per row)", pixels * 4, refillDeltas,
         [&] {
             for (int y = 0; y < h; y++)
                 T.spanColorOver4(color, &delta[static_cast<size_t>(y) * w], 0, w, &dst4[static_cast<size_t>(y) * stride4]);
         }},
        {"composite", "Kx_BlendOver4", pixels * 4, nothing,
         [&] { T.blendOver4(src4.data(), stride4, dst4.data(), stride4, w, h); }},
        {"composite", "Kx_BlendOverN (n 4)", pixels * 4, nothing,
         [&] { T.blendOverN(src4.data(), stride4, 4, dst4.data(), stride4, w, h); }},
        {"composite", "Kx_BlendIn4", pixels * 4, nothing,
         [&] { T.blendIn4(src4.data(), stride4, mask.data(), w, dst4.data(), stride4, w, h); }},
        {"composite", "Kx_BlendInOver4", pixels * 4, nothing,
         [&] { T.blendInOver4(src4.data(), stride4, mask.data(), w, dst4.data(), stride4, w, h); }},
        {"composite", "Kx_BlendOver1", pixels, nothing,
         [&] { T.blendOver1(src1.data(), w, dst1.data(), w, w, h); }},
        {"composite", "Kx_BlendInOver1", pixels, nothing,
         [&] { T.blendInOver1(src1.data(), w, mask.data(), w, dst1.data(), w, w, h); }},
        {"composite", "Kx_MaskCopy1", pixels, nothing, [&] { T.maskCopy1(mask.data(), w, dst1.data(), w, w, h); }},
        {"span", "Kx_SpanCopy1 (per row)", pixels, refillDeltas,
         [&] {
             for (int y = 0; y < h; y++)
                 T.spanCopy1(&delta[static_cast<size_t>(y) * w], 0, w, &dst1[static_cast<size_t>(y) * w]);
         }},
        {"span", "Kx_SpanOver1 (per row)", pixels, refillDeltas,
         [&] {
             for (int y = 0; y < h; y++)
                 T.spanOver1(&delta[static_cast<size_t>(y) * w], 0, w, &dst1[static_cast<size_t>(y) * w]);
         }},
        // Scaling: bytes of source read (the whole pixmap) per second.
        {"scale", "Kx_ScaleRow4 (d 2)", pixels * 4, nothing,
         [&] {
             // Row `y` is written at `y * stride4 / 2`. That packs the outputs of successive rows
             // half a source row apart: for w 4000, 8,000 bytes.
             for (int y = 0; y < h; y++)
                 T.scaleRow4(&src4[static_cast<size_t>(y) * stride4], &half[static_cast<size_t>(y) * stride4 / 2], w, 2);
         }},
        {"scale", "Kx_ScaleCol4 (d 2)", pixels * 4, nothing,
         [&] {
             // Steps two rows at a time and writes output row `y/2`. The loop stops while a
             // following row still exists, so with an odd side the last row gets no call.
             for (int y = 0; y + 1 < h; y += 2)
                 T.scaleCol4(&src4[static_cast<size_t>(y) * stride4], &half[static_cast<size_t>(y / 2) * stride4], w, 2);
         }},
        {"scale", "Kx_ScaleRow (n 4, d 4)", pixels * 4, nothing,
         [&] {
             for (int y = 0; y < h; y++)
                 T.scaleRow(&src4[static_cast<size_t>(y) * stride4], &half[static_cast<size_t>(y) * stride4 / 4], w, 4, 4);
         }},
        // Image walks: bytes of destination written per second.
        {"image", "Kx_ImageCopy4 (identity)", pixels * 4, nothing,
         [&] { T.imageCopy4(src4.data(), w, h, dst4.data(), stride4, 0, 0, 0x10000, 0, 0, 0x10000, w, h); }},
        {"image", "Kx_ImageOver4 (scale 0.75)", pixels * 4, nothing,
         [&] { T.imageOver4(src4.data(), w, h, dst4.data(), stride4, 0, 0, 0xC000, 0, 0, 0xC000, w, h); }},
        {"image", "Kx_ImageColorOver4 (scale 1.5)", pixels * 4, nothing,
         [&] { T.imageColorOver4(color, mask.data(), w, h, dst4.data(), stride4, 0, 0, 0x18000, 0, 0, 0x18000, w, h); }},
    };

    // The baseline copies between its own buffers, so it never touches the buffers the cases use.
    // Every `c.bytes` is at most `pixels * 4`, the size of both.
    std::vector<uint8_t> copyFrom = Random(pixels * 4, 7), copyTo(pixels * 4);
    std::printf("%d x %d pixels, best of %d rounds\n", w, h, rounds);
    std::printf("%-10s %-32s %10s %12s %12s %7s\n", "group", "primitive", "MB", "MB/s", "memcpy MB/s", "ratio");
    for (const Case& c : cases) {
        double best = 1e30, bestCopy = 1e30;
        // In each round the `memcpy` comes first, then the untimed reset, then the primitive.
        // Taking the best of each over the rounds compares both under the same conditions.
        for (int r = 0; r < rounds; r++) {
            bestCopy = std::min(bestCopy, Seconds([&] { std::memcpy(copyTo.data(), copyFrom.data(), c.bytes); }));
            // This call is outside `Seconds`, so restoring the span input is not counted.
            c.reset();
            best = std::min(best, Seconds(c.run));
        }
        double mb = c.bytes / 1e6;
        // The ratio is the baseline's best time divided by the primitive's best time. A `memcpy`
        // of 0.01 s against a primitive of 0.04 s gives 0.25, the target.
        std::printf("%-10s %-32s %10.1f %12.0f %12.0f %7.3f\n", c.group, c.name, mb, mb / best, mb / bestCopy,
                    bestCopy / best);
    }
    // Keep the results observable.
    unsigned sum = 0;
    // Indexes stay below `pixels`, the size of `dst1`, so all three buffers can be read at the
    // same index.
    for (size_t i = 0; i < pixels; i += 4093)
        sum += dst4[i] + dst1[i] + half[i];
    std::printf("checksum %u\n", sum);
    return 0;
}
