// The predictor filter: PNG files written by ImageMagick (adaptive row
// filters) and by Python (every row filter in turn), TIFF files written by
// tiffcp with horizontal differencing, hand-made rows for the cases where
// the exact arithmetic matters, and the parameter checks.
#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"
#include "filter_driver.h"
#include "test_support.h"

using namespace filtertest;
using testsupport::TempDir;

namespace {

// The concatenated IDAT data of a PNG file.
const char* const kPngIdat =
    "import sys, struct\n"
    "d = open(sys.argv[1], 'rb').read()\n"
    "pos, idat = 8, b''\n"
    "while pos < len(d):\n"
    "    n, = struct.unpack('>I', d[pos:pos + 4])\n"
    "    if d[pos + 4:pos + 8] == b'IDAT': idat += d[pos + 8:pos + 8 + n]\n"
    "    pos += 12 + n\n"
    "sys.stdout.buffer.write(idat)\n";

// A PNG file of the given pixels (colour type 2 or 0) whose rows use the
// filter types 0 to 4 in turn: argv width height colortype depth out.
const char* const kPngWriter =
    "import sys, struct, zlib\n"
    "w, h, ctype, depth, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]\n"
    "px = sys.stdin.buffer.read()\n"
    "bpp = max(1, (3 if ctype == 2 else 1) * depth // 8)\n"
    "rb = len(px) // h\n"
    "def paeth(a, b, c):\n"
    "    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)\n"
    "    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)\n"
    "raw, prev = b'', bytes(rb)\n"
    "for y in range(h):\n"
    "    row, tag = px[y * rb:(y + 1) * rb], y % 5\n"
    "    f = bytearray([tag])\n"
    "    for j in range(rb):\n"
    "        a = row[j - bpp] if j >= bpp else 0\n"
    "        b = prev[j]\n"
    "        c = prev[j - bpp] if j >= bpp else 0\n"
    "        p = [0, a, b, (a + b) // 2, paeth(a, b, c)][tag]\n"
    "        f.append((row[j] - p) & 255)\n"
    "    raw += bytes(f); prev = row\n"
    "def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))\n"
    "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))\n"
    "png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
    "open(out, 'wb').write(png)\n";

// The decoded bytes of a filter chain: `make` builds the head, the predictor
// follows with `params`.
FilterMaker WithPredictor(Kx_Error* (*head)(Kx_Filter**, Kx_Dict*), const Params& params)
{
    return [head, &params]() -> Kx_Filter* {
        Kx_Filter* first = Maker(head)();
        Kx_Filter* second = Maker(Kx_NewPredictDec, &params)();
        Kx_Filter* pipe = nullptr;
        EXPECT_EQ(Kx_NewPipeline(&pipe, first, second), nullptr);
        Kx_DropFilter(first);
        Kx_DropFilter(second);
        return pipe;
    };
}

FilterMaker Predict(const Params& params, int encode = 0)
{
    return [&params, encode]() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_NewPredict(&filter, params.dict(), encode);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        Kx_DropError(error);
        return filter;
    };
}

struct Image {
    std::string file;    // the PNG file
    std::string pixels;  // its pixels as ImageMagick decodes them
};

Image MakeImage(const TempDir& dir, const std::string& name, int width, int height, int depth)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Image image{dir.file(name + ".png"), ""};
    Tool({ImageMagick(), "-seed", "3", "-size", size, "plasma:", "-depth", std::to_string(depth), "-define",
          "png:color-type=2", "-define", "png:bit-depth=" + std::to_string(depth), "-define",
          "png:compression-filter=5", image.file});
    image.pixels = Tool({ImageMagick(), image.file, "-depth", std::to_string(depth), "-endian", "MSB", "rgb:-"});
    EXPECT_EQ(image.pixels.size(), size_t(width) * height * 3 * depth / 8);
    return image;
}

}  // namespace

TEST(PngPredictor, DecodesImageMagickAdaptiveRows)
{
    TempDir dir;
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const int width = depth == 8 ? 61 : 23;
        const Image image = MakeImage(dir, "p" + std::to_string(depth), width, 37, depth);
        const std::string idat = Tool({"python3", "-c", kPngIdat, image.file});
        Params params;
        params.Int("Predictor", 15).Int("Colors", 3).Int("BitsPerComponent", depth).Int("Columns", width);
        const size_t rowBytes = size_t(width) * 3 * depth / 8;
        EXPECT_EQ(Decode(WithPredictor(Kx_NewFlateDec, params), idat, rowBytes).output, image.pixels);
    }
}

TEST(PngPredictor, DecodesEveryRowFilterInTurn)
{
    TempDir dir;
    const Image image = MakeImage(dir, "src", 29, 20, 8);
    const std::string png = dir.file("cycled.png");
    Tool({"python3", "-c", kPngWriter, "29", "20", "2", "8", png}, image.pixels);
    // ImageMagick reads our file back to the same pixels...
    ASSERT_EQ(Tool({ImageMagick(), png, "-depth", "8", "rgb:-"}), image.pixels);
    // ...and so do we, with the first row predicted from a zero row.
    Params params;
    params.Int("Predictor", 12).Int("Colors", 3).Int("Columns", 29);
    const std::string idat = Tool({"python3", "-c", kPngIdat, png});
    EXPECT_EQ(Decode(WithPredictor(Kx_NewFlateDec, params), idat, 87).output, image.pixels);
}

TEST(PngPredictor, PaethTiesAndRowTags)
{
    Params params;
    params.Int("Predictor", 10).Int("Columns", 2);
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        // Second byte: up-left 10, left 11, up 8: pb == pc < pa takes up.
        {"tie takes up", Bytes({0, 10, 8, 4, 1, 100}), Bytes({10, 8, 11, 108})},
        // Second byte: up-left 10, left 8, up 11: pa == pc < pb takes left.
        {"tie takes left", Bytes({0, 10, 11, 4, 254, 100}), Bytes({10, 11, 8, 108})},
        {"sub", Bytes({1, 5, 250}), Bytes({5, 255})},
        {"up from the zero row", Bytes({2, 5, 6}), Bytes({5, 6})},
        {"average", Bytes({0, 100, 200, 3, 1, 1}), Bytes({100, 200, 51, 126})},
        {"partial row dropped", Bytes({0, 1, 2, 0, 3}), Bytes({1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(Predict(params), c.input, 2).output, c.output);
    }
}

TEST(PngPredictor, UnknownRowTagFails)
{
    Params params;
    params.Int("Predictor", 10).Int("Columns", 2);
    const RunResult result = RunAllSplits(Predict(params), Bytes({0, 1, 2, 5, 3, 4, 0, 5, 6}), 2);
    EXPECT_EQ(result.output, Bytes({1, 2}));
    EXPECT_EQ(result.error, "ioerror: bad PNG predictor tag 5");
}

TEST(TiffPredictor, DecodesTiffcpStrips)
{
    TempDir dir;
    const struct {
        int depth;
        const char* compression;
        Kx_Error* (*decoder)(Kx_Filter**, Kx_Dict*);
    } cases[] = {
        {8, "lzw:2", Kx_NewLZWDec},
        {8, "zip:2", Kx_NewFlateDec},
        {16, "zip:2", Kx_NewFlateDec},
        {16, "lzw:2", Kx_NewLZWDec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " " + c.compression);
        const Image image = MakeImage(dir, "t", 47, 31, c.depth);
        const std::string plain = dir.file("plain.tif");
        const std::string packed = dir.file("packed.tif");
        Tool({ImageMagick(), image.file, "-depth", std::to_string(c.depth), plain});
        // Big-endian, so that 16-bit samples are stored as PDF stores them.
        Tool({"tiffcp", "-B", "-c", c.compression, "-r", "1000", plain, packed});
        const TiffStrip strip = ReadTiffStrip(packed);
        ASSERT_EQ(strip.predictor, 2);
        Params params;
        params.Int("Predictor", 2).Int("Colors", 3).Int("BitsPerComponent", c.depth).Int("Columns", 47);
        EXPECT_EQ(Decode(WithPredictor(c.decoder, params), strip.data, 47 * 3 * c.depth / 8).output,
                  image.pixels);
    }
}

// 1-bit samples, three colours, four columns: each colour keeps its own
// running value along the row and starts again from 0 on the next row; the
// pad bits come out as 0.
TEST(TiffPredictor, OneBitSamplesRunPerComponent)
{
    Params params;
    params.Int("Predictor", 2).Int("Colors", 3).Int("BitsPerComponent", 1).Int("Columns", 4);
    // Differences 100 010 110 001 (+ pad) decode to 100 110 000 001.
    EXPECT_EQ(Decode(Predict(params), Bytes({0x8B, 0x10, 0x8B, 0x1F}), 2).output,
              Bytes({0x98, 0x10, 0x98, 0x10}));
}

TEST(TiffPredictor, SixteenBitSamplesWrapAround)
{
    Params params;
    params.Int("Predictor", 2).Int("BitsPerComponent", 16).Int("Columns", 3);
    EXPECT_EQ(Decode(Predict(params), Bytes({0xFF, 0xFE, 0x00, 0x03, 0x12, 0x34}), 6).output,
              Bytes({0xFF, 0xFE, 0x00, 0x01, 0x12, 0x35}));
}

// Encoding and decoding with the same parameters gives the data back, for
// every predictor and sample size.
TEST(Predictor, EncodeThenDecodeRoundTrips)
{
    const std::string data = NoiseBytes(7 * 3 * 2 * 9, 41);  // nine rows of the widest case
    for (int predictor : {1, 2, 10, 11, 12, 13, 14, 15}) {
        for (int bits : {1, 2, 4, 8, 16}) {
            SCOPED_TRACE(std::to_string(predictor) + "/" + std::to_string(bits));
            Params params;
            params.Int("Predictor", predictor).Int("Colors", 3).Int("BitsPerComponent", bits).Int("Columns", 7);
            const RunResult encoded = RunAllSplits(Predict(params, 1), data);
            ASSERT_TRUE(encoded.done);
            const RunResult decoded = Decode(Predict(params), encoded.output);
            const size_t rowBits = size_t(bits) * 3 * 7;
            const size_t rowBytes = (rowBits + 7) / 8;
            std::string expected = data.substr(0, data.size() / rowBytes * rowBytes);
            if (predictor == 2 && rowBits % 8) {
                // The TIFF predictor writes the pad bits at the end of a row as 0.
                for (size_t end = rowBytes; end <= expected.size(); end += rowBytes)
                    expected[end - 1] = static_cast<char>(expected[end - 1] & (0xFF << (8 - rowBits % 8)));
            }
            EXPECT_EQ(decoded.output, expected);
        }
    }
}

TEST(Predictor, OtherPredictorValuesCopyWholeRows)
{
    for (int predictor : {1, 3, 9}) {
        Params params;
        params.Int("Predictor", predictor).Int("Columns", 4);
        EXPECT_EQ(Decode(Predict(params), "abcdefghij", 4).output, "abcdefgh") << predictor;
    }
}

TEST(Predictor, BadParametersAreRejected)
{
    const struct {
        int predictor, colors, bits, columns;
        const char* error;
    } cases[] = {
        {12, 0, 8, 10, "rangecheck: predictor: bad /Colors 0"},
        {2, 33, 8, 10, "rangecheck: predictor: bad /Colors 33"},
        {1, -1, 8, 10, "rangecheck: predictor: bad /Colors -1"},
        {12, 1, 3, 10, "rangecheck: predictor: bad /BitsPerComponent 3"},
        {2, 1, 32, 10, "rangecheck: predictor: bad /BitsPerComponent 32"},
        {12, 1, 8, 0, "rangecheck: predictor: bad /Columns 0"},
        {2, 1, 8, -7, "rangecheck: predictor: bad /Columns -7"},
        {12, 32, 16, 2147483647, "rangecheck: predictor: rows of 137438953408 bytes are too long"},
        {12, 17, 16, 10, "rangecheck: predictor: pixels of 34 bytes are too large"},
    };
    for (const auto& c : cases) {
        Params params;
        params.Int("Predictor", c.predictor).Int("Colors", c.colors).Int("BitsPerComponent", c.bits);
        params.Int("Columns", c.columns);
        Kx_Filter* filter = nullptr;
        EXPECT_EQ(enginetest::TakeMessage(Kx_NewPredict(&filter, params.dict(), 0)), c.error);
        EXPECT_EQ(filter, nullptr);
    }
    // The TIFF predictor has no per-pixel limit beyond 32 colours.
    Params wide;
    wide.Int("Predictor", 2).Int("Colors", 32).Int("BitsPerComponent", 16);
    Kx_Filter* filter = nullptr;
    EXPECT_EQ(Kx_NewPredict(&filter, wide.dict(), 0), nullptr);
    Kx_DropFilter(filter);
}
