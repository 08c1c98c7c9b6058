// The JPX decoder against JPEG 2000 files made by opj_compress and decoded by
// opj_decompress.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "filter_driver.h"
#include "filter_pnm.h"
#include "kx_object.h"
#include "kx_xref.h"
#include "test_support.h"

using namespace filtertest;

namespace {

// Every image the JPX filter produces is 8-bit RGB, even from a grey source, so the expected size
// is 131 × 77 × 3 = 30,261 bytes.
constexpr int kWidth = 131;
constexpr int kHeight = 77;
constexpr size_t kImageBytes = size_t{kWidth} * kHeight * 3;

// Makes the test picture (PPM, or PGM for grey) and compresses it with
// opj_compress into `name` (its extension picks JP2 or a bare code-stream).
struct Fixture {
    std::string data;       // the compressed file
    std::string reference;  // opj_decompress's pixels as RGB triplets
};

// The fixed seed makes each call draw the same plasma, which lets AlphaIsBlendedOntoWhite compare
// against a second, separately compressed copy. The temporary directory is removed on return, so
// only the bytes in the fixture survive.
Fixture Compress(const std::string& name, bool grey, const std::vector<std::string>& options)
{
    testsupport::TempDir dir;
    const std::string picture = dir.file(grey ? "picture.pgm" : "picture.ppm");
    // "-depth 8" keeps one byte per sample, so the PNM that opj_compress reads and the one
    // opj_decompress writes match the filter's byte layout.
    std::vector<std::string> make{ImageMagick(), "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "-seed", "5", "plasma:", "-swirl", "120", "-depth", "8"};
    if (grey)
        make.insert(make.end(), {"-colorspace", "Gray"});
    make.push_back(picture);
    Tool(make);

    std::vector<std::string> compress{"opj_compress", "-i", picture, "-o", dir.file(name)};
    compress.insert(compress.end(), options.begin(), options.end());
    Tool(compress);
    // The decoded file takes the source's extension, so a grey source comes back as a
    // one-component PGM and is widened below.
    const std::string decoded = dir.file(grey ? "decoded.pgm" : "decoded.ppm");
    Tool({"opj_decompress", "-i", dir.file(name), "-o", decoded});

    Fixture fixture;
    fixture.data = testsupport::ReadFile(dir.file(name));
    const PnmSamples samples = ParsePnm(testsupport::ReadFile(decoded));
    // A grey sample is repeated three times to form an RGB triplet, so 90 becomes 90, 90, 90; RGB
    // samples are copied once. The reference therefore has the filter's layout whatever the
    // source.
    for (size_t i = 0; i < samples.bytes.size(); i++)
        fixture.reference.append(samples.components == 1 ? 3 : 1, samples.bytes[i]);
    return fixture;
}

// Each call builds a fresh filter with no parameters, and the caller must drop it.
Kx_Filter* NewJpx()
{
    return Maker(Kx_NewJPXDec)();
}

// One process step over `input` (end of data set when `ended`) into `room`
// bytes; the answer and what was written.
struct Step {
    Kx_Error* status = nullptr;
    std::string output;
    size_t unread = 0;
};

// New buffers are made for each call, so a filter that keeps state between calls sees only what it
// held back itself. The returned status is not dropped here.
Step RunStep(Kx_Filter* filter, const std::string& input, bool ended, size_t room)
{
    Step step;
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    EXPECT_EQ(Kx_NewBufferWithData(&in, input.data(), input.size()), nullptr);
    EXPECT_EQ(Kx_NewBuffer(&out, room), nullptr);
    // Setting eof tells the filter whether more input may follow, which decides whether it asks
    // for more data or starts decoding.
    in->eof = ended;
    step.status = Kx_RunFilter(filter, in, out);
    // The output is copied out before the buffers are dropped.
    step.output.assign(reinterpret_cast<const char*>(out->rp), out->wp - out->rp);
    step.unread = in->wp - in->rp;
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    return step;
}

}  // namespace

TEST(JPXDecode, DecodesLikeOpjDecompressInEverySplit)
{
    const struct {
        const char* name;
        Fixture fixture;
    } cases[] = {
        {"JP2, lossless RGB", Compress("picture.jp2", false, {})},
        {"JP2, grey", Compress("picture.jp2", true, {})},
        {"code-stream, irreversible", Compress("picture.j2k", false, {"-r", "20", "-I"})},
        {"code-stream, precincts, tiles, SOP and EPH",
         Compress("picture.j2k", false,
                  {"-r", "10", "-p", "RPCL", "-c", "[64,64]", "-b", "16,16", "-t", "64,48", "-SOP", "-EPH"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_TRUE on == below reports only pass or fail, rather than printing two 30,261-byte
        // strings.
        const RunResult result = Decode(Maker(Kx_NewJPXDec), c.fixture.data, kImageBytes);
        EXPECT_EQ(result.output.size(), kImageBytes);
        EXPECT_TRUE(result.output == c.fixture.reference);
    }
}

// A code-stream with chroma at half resolution both ways is YCbCr: every
// chroma sample covers two by two pixels and is converted to RGB as
// opj_decompress does.
TEST(JPXDecode, SubsampledCodeStreamIsConvertedFromYCbCr)
{
    testsupport::TempDir dir;
    // The script writes three raw planes back to back: Y at 131 × 77, then Cb and Cr at 66 × 39,
    // which is the size halved and rounded up. As an example, Y at row 1, column 2 is (2·2 + 1·3)
    // % 256 = 7.
    Tool({"python3", "-c",
          "import sys\n"
          "w, h, cw, ch = 131, 77, 66, 39\n"
          "y = bytes((x * 2 + r * 3) % 256 for r in range(h) for x in range(w))\n"
          "cb = bytes((128 + x - r) % 256 for r in range(ch) for x in range(cw))\n"
          "cr = bytes((100 + x + r) % 256 for r in range(ch) for x in range(cw))\n"
          "open(sys.argv[1], 'wb').write(y + cb + cr)\n",
          dir.file("planes.raw")});
    // The -F option gives the raw layout: width, height, three components, 8 unsigned bits, and
    // subsampling 1×1 for Y and 2×2 for both chroma planes.
    Tool({"opj_compress", "-i", dir.file("planes.raw"), "-o", dir.file("ycc.j2k"), "-F",
          "131,77,3,8,u@1x1:2x2:2x2"});
    Tool({"opj_decompress", "-i", dir.file("ycc.j2k"), "-o", dir.file("ycc.ppm")});
    const PnmSamples expected = ParsePnm(testsupport::ReadFile(dir.file("ycc.ppm")));
    const RunResult result = Decode(Maker(Kx_NewJPXDec), testsupport::ReadFile(dir.file("ycc.j2k")), kImageBytes);
    EXPECT_TRUE(result.output == expected.bytes);
}

// A JP2 file whose fourth component is declared as opacity: the colours are
// laid over white, as ImageMagick lays opj_decompress's picture over white.
TEST(JPXDecode, AlphaIsBlendedOntoWhite)
{
    testsupport::TempDir dir;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // The gradient runs from black at the top to white at the bottom and becomes the alpha
    // channel, so rows go from transparent to opaque.
    Tool({ImageMagick(), "-size", size, "-seed", "5", "plasma:", "-swirl", "120", "(", "-size", size,
          "gradient:black-white", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite", "-depth", "8",
          dir.file("rgba.png")});
    Tool({"opj_compress", "-i", dir.file("rgba.png"), "-o", dir.file("rgba.jp2")});
    Tool({"opj_decompress", "-i", dir.file("rgba.jp2"), "-o", dir.file("decoded.png")});
    const PnmSamples expected = ParsePnm(Tool({ImageMagick(), dir.file("decoded.png"), "-background", "white",
                                               "-alpha", "remove", "-alpha", "off", "-depth", "8", "ppm:-"}));
    const std::string output =
        Decode(Maker(Kx_NewJPXDec), testsupport::ReadFile(dir.file("rgba.jp2")), kImageBytes).output;
    ASSERT_EQ(output.size(), expected.bytes.size());
    // Each byte may differ by one, which allows for the filter and ImageMagick rounding the blend
    // differently.
    for (size_t i = 0; i < output.size(); i++) {
        const int difference = static_cast<unsigned char>(output[i]) - static_cast<unsigned char>(expected.bytes[i]);
        ASSERT_LE(std::abs(difference), 1) << "byte " << i;
    }
    // The same plasma without alpha must decode differently; otherwise the opacity had no effect.
    EXPECT_FALSE(output == Decode(Maker(Kx_NewJPXDec), Compress("picture.jp2", false, {}).data, kImageBytes).output);
}

TEST(JPXDecode, GreyComesOutAsEqualTriplets)
{
    const std::string output = Decode(Maker(Kx_NewJPXDec), Compress("grey.jp2", true, {}).data, kImageBytes).output;
    ASSERT_EQ(output.size(), kImageBytes);
    bool varied = false;
    for (size_t i = 0; i < output.size(); i += 3) {
        ASSERT_EQ(output[i], output[i + 1]) << "pixel " << i / 3;
        ASSERT_EQ(output[i], output[i + 2]) << "pixel " << i / 3;
        // The image must not be one flat grey, so equal triplets prove something.
        varied = varied || output[i] != output[0];
    }
    EXPECT_TRUE(varied);
}

// Nothing is written until the output holds the whole image; then all of it
// arrives in one step.
TEST(JPXDecode, WholeImageInOneStepOnceThereIsRoom)
{
    const Fixture fixture = Compress("picture.jp2", false, {});
    Kx_Filter* filter = NewJpx();
    // The room is one byte short of the image. All input is taken, but no partial image is
    // written, and the filter asks for more output space.
    Step step = RunStep(filter, fixture.data, true, kImageBytes - 1);
    EXPECT_EQ(step.status, Kx_IoNeedOut);
    EXPECT_EQ(step.output, "");
    EXPECT_EQ(step.unread, 0u);

    // No new input is given: the filter decodes from what it took in the first call, and the extra
    // ten bytes show it writes exactly the image.
    step = RunStep(filter, "", true, kImageBytes + 10);
    EXPECT_EQ(step.status, Kx_IoDone);
    EXPECT_TRUE(step.output == fixture.reference);
    Kx_DropFilter(filter);
}

TEST(JPXDecode, ReleasedBeforeTheInputEnded)
{
    const Fixture fixture = Compress("picture.j2k", false, {"-r", "20"});
    Kx_Filter* filter = NewJpx();
    // Without eof, the half stream is taken whole, and the filter asks for more input rather than
    // failing.
    const Step step = RunStep(filter, fixture.data.substr(0, fixture.data.size() / 2), false, 1 << 20);
    EXPECT_EQ(step.status, Kx_IoNeedIn);
    EXPECT_EQ(step.output, "");
    EXPECT_EQ(step.unread, 0u);
    Kx_DropFilter(filter);  // the leak checker sees what stays behind
}

// Data OpenJPEG cannot read ends in an error record; OpenJPEG's own words
// arrive as warnings.
TEST(JPXDecode, UnreadableDataFailsWithOpenJpegsWordsAsWarnings)
{
    const Fixture jp2 = Compress("picture.jp2", false, {});
    const Fixture j2k = Compress("picture.j2k", false, {"-r", "20"});
    std::string badSize = j2k.data;  // SIZ: component count 0
    // The offset 4 skips the SOC and SIZ markers. The next 36 bytes are Lsiz, Rsiz and eight
    // 4-byte size fields, so bytes 40 and 41 are the component count.
    ASSERT_EQ(badSize.substr(0, 4), "\xFF\x4F\xFF\x51");
    badSize[4 + 36] = 0;
    badSize[4 + 37] = 0;
    const struct {
        const char* name;
        std::string data;
        const char* error;
    } cases[] = {
        {"empty", "", "ioerror in jpxd: cannot read the JPEG 2000 header"},
        {"text", "hello, world", "ioerror in jpxd: cannot read the JPEG 2000 header"},
        {"no components", badSize, "ioerror in jpxd: cannot read the JPEG 2000 header"},
        {"JP2 cut in its header", jp2.data.substr(0, 60), "ioerror in jpxd: cannot read the JPEG 2000 header"},
        {"code-stream cut in its data", j2k.data.substr(0, j2k.data.size() / 2),
         "ioerror in jpxd: cannot decode the JPEG 2000 image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::WarningCapture capture;
        Kx_Filter* filter = NewJpx();
        // A chunk one byte longer than the data hands it over in a single piece.
        const RunResult result = Feed(filter, c.data, c.data.size() + 1, 1 << 20);
        Kx_DropFilter(filter);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.output, "");
        ASSERT_FALSE(capture.warnings().empty());
        // Every warning carries the decoder's prefix and has its trailing newline stripped.
        for (const std::string& warning : capture.warnings()) {
            EXPECT_EQ(warning.rfind("J2KDec: ", 0), 0u) << warning;
            EXPECT_NE(warning.back(), '\n') << warning;
        }
    }
}

TEST(JPXDecode, TheFactoryKnowsTheName)
{
    Kx_Object* name = new Kx_Name("JPXDecode");
    Kx_Filter* filter = nullptr;
    // No parameters or xref are needed; the name alone selects the decoder, checked through its
    // process function.
    EXPECT_EQ(Kx_BuildFilter(&filter, name, nullptr, nullptr), nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->process, Kx_ProcessJPXDec);
    Kx_DropFilter(filter);
    Kx_DropObject(name);
}
