// The DCT decoder against JPEG files made by ImageMagick and cjpeg and decoded
// by djpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "filter_driver.h"
#include "filter_pnm.h"
#include "kx_object.h"
#include "kx_xref.h"
#include "test_support.h"

using namespace filtertest;

namespace {

constexpr int kWidth = 131;
constexpr int kHeight = 77;

using Samples = PnmSamples;

// One picture with colour and detail, the same at every run.
std::string PicturePpm(const testsupport::TempDir& dir)
{
    const std::string path = dir.file("picture.ppm");
    Tool({ImageMagick(), "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-seed", "5", "plasma:",
          "-swirl", "120", path});
    return path;
}

// The picture as JPEG, written by ImageMagick with the given options.
std::string ImageMagickJpeg(const std::vector<std::string>& options)
{
    testsupport::TempDir dir;
    std::vector<std::string> argv{ImageMagick(), PicturePpm(dir)};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file("out.jpg"));
    Tool(argv);
    return testsupport::ReadFile(dir.file("out.jpg"));
}

Samples Djpeg(const std::string& jpeg)
{
    return ParsePnm(Tool({"djpeg", "-pnm"}, jpeg));
}

// The JPEG without its APP14 (Adobe) segment.
std::string WithoutAdobeMarker(const std::string& jpeg)
{
    std::string out = jpeg.substr(0, 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xDA)
            break;
        const size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
        if (marker != 0xEE)
            out += jpeg.substr(at, 2 + length);
        at += 2 + length;
    }
    out += jpeg.substr(at);
    EXPECT_EQ(out.size() + 16, jpeg.size()) << "no Adobe marker removed";
    return out;
}

int Clamp(double v)
{
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

// libjpeg's YCbCr to RGB conversion (JFIF), computed in floating point.
void YccToRgb(int y, int cb, int cr, int rgb[3])
{
    rgb[0] = Clamp(y + 1.402 * (cr - 128));
    rgb[1] = Clamp(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128));
    rgb[2] = Clamp(y + 1.772 * (cb - 128));
}

// Every byte of `actual` within 1 of `expected`.
void ExpectClose(const std::string& actual, const std::string& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) {
        const int a = static_cast<unsigned char>(actual[i]);
        const int e = static_cast<unsigned char>(expected[i]);
        ASSERT_LE(std::abs(a - e), 1) << "byte " << i;
    }
}

Kx_Filter* NewDct(const Params* params = nullptr)
{
    return Maker(Kx_NewDCTDec, params)();
}

// The whole input in one piece, where how it arrives is not the point.
std::string DecodeWhole(const std::string& jpeg, const Params* params = nullptr)
{
    Kx_Filter* filter = NewDct(params);
    const RunResult result = Feed(filter, jpeg, jpeg.size() + 1, 1 << 16);
    Kx_DropFilter(filter);
    EXPECT_TRUE(result.done) << result.error;
    return result.output;
}

}  // namespace

TEST(DCTDecode, DecodesLikeDjpegInEverySplit)
{
    testsupport::TempDir dir;
    const std::string ppm = PicturePpm(dir);
    const struct {
        const char* name;
        std::string jpeg;
    } cases[] = {
        {"baseline 4:2:0", ImageMagickJpeg({"-quality", "85"})},
        {"baseline 4:4:4", ImageMagickJpeg({"-quality", "95", "-sampling-factor", "1x1"})},
        {"progressive", ImageMagickJpeg({"-interlace", "JPEG"})},
        {"greyscale", ImageMagickJpeg({"-colorspace", "Gray"})},
        {"restart markers, optimised tables",
         Tool({"cjpeg", "-restart", "1", "-optimize", "-sample", "2x1", ppm})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples expected = Djpeg(c.jpeg);
        const RunResult result = Decode(Maker(Kx_NewDCTDec), c.jpeg, size_t(kWidth) * expected.components);
        EXPECT_EQ(result.output.size(), expected.bytes.size());
        EXPECT_TRUE(result.output == expected.bytes);
    }
}

// Four components with an Adobe marker come out as libjpeg's CMYK; djpeg
// turns them into RGB as r = c * k / 255 (and so on), which the raw samples
// must reproduce.
TEST(DCTDecode, CmykComesOutAsFourBytesPerPixel)
{
    const std::string jpeg = ImageMagickJpeg({"-colorspace", "CMYK"});
    const Samples rgb = Djpeg(jpeg);
    const RunResult result = Decode(Maker(Kx_NewDCTDec), jpeg, size_t(kWidth) * 4);
    ASSERT_EQ(result.output.size(), size_t(kWidth) * kHeight * 4);
    std::string converted;
    for (size_t i = 0; i < result.output.size(); i += 4) {
        const double k = static_cast<unsigned char>(result.output[i + 3]);
        for (int c = 0; c < 3; c++)
            converted += static_cast<char>(Clamp(static_cast<unsigned char>(result.output[i + c]) * k / 255.0));
    }
    ExpectClose(converted, rgb.bytes);
}

// Without an Adobe marker four components are CMYK unless /ColorTransform
// says 1: then they are YCCK, converted by libjpeg to CMYK. ImageMagick
// writes CMYK as YCCK with an Adobe marker that says so.
TEST(DCTDecode, FourComponentsWithoutAdobeMarkerFollowColorTransform)
{
    const std::string marked = ImageMagickJpeg({"-colorspace", "CMYK"});
    const std::string bare = WithoutAdobeMarker(marked);
    const std::string cmyk = DecodeWhole(marked);

    Params one;
    one.Int("ColorTransform", 1);
    EXPECT_TRUE(DecodeWhole(bare, &one) == cmyk);

    const std::string ycck = DecodeWhole(bare);
    Params zero;
    zero.Int("ColorTransform", 0);
    EXPECT_TRUE(DecodeWhole(bare, &zero) == ycck);
    std::string converted;
    for (size_t i = 0; i < ycck.size(); i += 4) {
        int rgb[3];
        YccToRgb(static_cast<unsigned char>(ycck[i]), static_cast<unsigned char>(ycck[i + 1]),
                 static_cast<unsigned char>(ycck[i + 2]), rgb);
        for (int v : rgb)
            converted += static_cast<char>(255 - v);
        converted += ycck[i + 3];
    }
    ExpectClose(converted, cmyk);
}

// A JFIF file (no Adobe marker): YCbCr converted to RGB by default and with
// /ColorTransform 1; with /ColorTransform 0 its samples pass unconverted.
TEST(DCTDecode, ThreeComponentsWithoutAdobeMarkerFollowColorTransform)
{
    const std::string jpeg = ImageMagickJpeg({"-quality", "90"});
    const std::string rgb = DecodeWhole(jpeg);
    EXPECT_TRUE(rgb == Djpeg(jpeg).bytes);
    Params one;
    one.Int("ColorTransform", 1);
    EXPECT_TRUE(DecodeWhole(jpeg, &one) == rgb);

    Params zero;
    zero.Int("ColorTransform", 0);
    const std::string ycc = DecodeWhole(jpeg, &zero);
    ASSERT_EQ(ycc.size(), rgb.size());
    EXPECT_FALSE(ycc == rgb);
    std::string converted;
    for (size_t i = 0; i < ycc.size(); i += 3) {
        int pixel[3];
        YccToRgb(static_cast<unsigned char>(ycc[i]), static_cast<unsigned char>(ycc[i + 1]),
                 static_cast<unsigned char>(ycc[i + 2]), pixel);
        for (int v : pixel)
            converted += static_cast<char>(v);
    }
    ExpectClose(converted, rgb);
}

// A line feed before the start-of-image marker is skipped, also when the
// data arrives one byte at a time.
TEST(DCTDecode, LineFeedBeforeTheStartIsSkipped)
{
    const std::string jpeg = ImageMagickJpeg({"-quality", "80"});
    const std::string plain = DecodeWhole(jpeg);
    EXPECT_TRUE(Decode(Maker(Kx_NewDCTDec), "\n" + jpeg, size_t(kWidth) * 3).output == plain);
}

// An application segment much larger than one piece of input is skipped
// across calls; its bytes are data, even where a piece begins with a line
// feed and a start-of-image marker.
TEST(DCTDecode, LargeApplicationSegmentIsSkippedAcrossCalls)
{
    const std::string jpeg = ImageMagickJpeg({"-quality", "80"});
    const std::string plain = DecodeWhole(jpeg);
    std::string payload;
    while (payload.size() < 20000)
        payload += "\x0A\xFF\xD8";
    const size_t length = payload.size() + 2;
    const std::string segment = Bytes({0xFF, 0xE5, int(length >> 8), int(length & 0xFF)}) + payload;
    const std::string padded = jpeg.substr(0, 2) + segment + jpeg.substr(2);
    EXPECT_TRUE(Decode(Maker(Kx_NewDCTDec), padded, size_t(kWidth) * 3).output == plain);
}

TEST(DCTDecode, OutputSmallerThanARowAsksForRoomBeforeAnyRow)
{
    const std::string jpeg = ImageMagickJpeg({"-quality", "80"});
    Kx_Filter* filter = NewDct();
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&in, jpeg.data(), jpeg.size()), nullptr);
    ASSERT_EQ(Kx_NewBuffer(&out, size_t(kWidth) * 3 - 1), nullptr);
    EXPECT_EQ(Kx_RunFilter(filter, in, out), Kx_IoNeedOut);
    EXPECT_EQ(out->wp, out->base);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    Kx_DropFilter(filter);
}

TEST(DCTDecode, DataCutShortEndsWithTheRowsDecoded)
{
    const std::string jpeg = ImageMagickJpeg({"-quality", "80"});
    const std::string whole = DecodeWhole(jpeg);
    const RunResult cut = Decode(Maker(Kx_NewDCTDec), jpeg.substr(0, jpeg.size() * 2 / 3), size_t(kWidth) * 3);
    EXPECT_GT(cut.output.size(), 0u);
    EXPECT_LT(cut.output.size(), whole.size());
    EXPECT_EQ(cut.output.size() % (kWidth * 3), 0u);
    EXPECT_TRUE(whole.compare(0, cut.output.size(), cut.output) == 0);
}

TEST(DCTDecode, BytesAfterTheEndOfImageStayUnread)
{
    const std::string jpeg = ImageMagickJpeg({"-colorspace", "Gray"});
    Kx_Filter* filter = NewDct();
    const RunResult result = Feed(filter, jpeg + "endstream", jpeg.size() + 9, 1 << 16);
    Kx_DropFilter(filter);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.output.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(result.unread, 9u);
}

TEST(DCTDecode, LibjpegErrorsCarryItsMessage)
{
    const std::string jpeg = ImageMagickJpeg({"-quality", "80"});
    std::string badPrecision = jpeg;
    const size_t sof = badPrecision.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    badPrecision[sof + 4] = 7;  // sample precision 7
    const struct {
        const char* name;
        std::string data;
        const char* error;
    } cases[] = {
        {"not a JPEG", "hello world", "ioerror in dctd: Not a JPEG file: starts with 0x68 0x65"},
        {"tables only", Bytes({0xFF, 0xD8, 0xFF, 0xD9}), "ioerror in dctd: JPEG datastream contains no image"},
        {"bad precision", badPrecision, "ioerror in dctd: Unsupported JPEG data precision 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = RunAllSplits(Maker(Kx_NewDCTDec), c.data);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(DCTDecode, EmptyInputEndsWithNothing)
{
    const RunResult result = Decode(Maker(Kx_NewDCTDec), "");
    EXPECT_EQ(result.output, "");
}

TEST(DCTDecode, TheFactoryKnowsBothNames)
{
    for (const char* name : {"DCTDecode", "DCT"}) {
        Kx_Object* object = new Kx_Name(name);
        Kx_Filter* filter = nullptr;
        EXPECT_EQ(Kx_BuildFilter(&filter, object, nullptr, nullptr), nullptr) << name;
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->process, Kx_ProcessDCTDec);
        Kx_DropFilter(filter);
        Kx_DropObject(object);
    }
}
