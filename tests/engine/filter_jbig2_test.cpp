// The JBIG2 decoder: embedded streams built here segment by segment (T.88),
// their bitmaps MMR-coded by tiffcp (Group 4) from images made with
// ImageMagick, compared with what the jbig2dec tool decodes from the same
// streams and with ImageMagick's reading of the images; a halftone page
// whose patterns live in /JBIG2Globals; data that is not JBIG2; the memory
// limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_fixtures.h"
#include "filter_driver.h"
#include "kx_object.h"
#include "test_support.h"
#include "xref_test_util.h"

using namespace bileveltest;
using namespace filtertest;
using testsupport::TempDir;

namespace {

std::string U32(uint32_t v)
{
    return Bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                  static_cast<int>(v & 255)});
}

std::string U16(uint32_t v)
{
    return Bytes({static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)});
}

// A segment of page 1 (0 for globals) with one-byte referred-to numbers.
std::string Segment(uint32_t number, int type, const std::vector<int>& referred, int page, const std::string& data)
{
    std::string s = U32(number) + Bytes({type, static_cast<int>(referred.size()) << 5});
    for (int r : referred)
        s += Bytes({r});
    return s + Bytes({page}) + U32(static_cast<uint32_t>(data.size())) + data;
}

std::string PageInfo(uint32_t number, uint32_t width, uint32_t height)
{
    return Segment(number, 48, {}, 1, U32(width) + U32(height) + U32(0) + U32(0) + Bytes({0}) + U16(0));
}

std::string RegionInfo(uint32_t width, uint32_t height)
{
    return U32(width) + U32(height) + U32(0) + U32(0) + Bytes({0});
}

// An immediate generic region of the whole page, MMR-coded.
std::string MmrRegion(uint32_t number, uint32_t width, uint32_t height, const std::string& mmr)
{
    return Segment(number, 38, {}, 1, RegionInfo(width, height) + Bytes({1}) + mmr);
}

struct Bitmap {
    int width = 0;
    int height = 0;
    std::string pbm;  // packed rows, 1 black, as ImageMagick reads the coded file
    std::string mmr;  // the Group 4 strip
};

// Draws a bilevel image with ImageMagick and codes it with tiffcp -c g4.
Bitmap MakeBitmap(const TempDir& dir, const std::string& name, int width, int height,
                  const std::vector<std::string>& drawing)
{
    const std::string plain = dir.file(name + ".tif");
    const std::string coded = dir.file(name + "-g4.tif");
    MakeBilevelTiff(plain, width, height, drawing);
    Tool({"tiffcp", "-c", "g4", "-r", std::to_string(height), plain, coded});
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pbm = ReadWithImageMagick(coded).bits;
    bitmap.mmr = ReadTiffStrip(coded).data;
    return bitmap;
}

// What the jbig2dec tool decodes from an embedded stream (and globals).
std::string Jbig2decTool(const TempDir& dir, const std::string& page, const std::string& globals = {})
{
    std::vector<std::string> argv = {"jbig2dec", "-q", "-e", "-t", "pbm", "-o", dir.file("tool.pbm")};
    if (!globals.empty()) {
        testsupport::WriteFile(dir.file("globals.jb2"), globals);
        argv.push_back(dir.file("globals.jb2"));
    }
    testsupport::WriteFile(dir.file("page.jb2"), page);
    argv.push_back(dir.file("page.jb2"));
    Tool(argv);
    return ParsePbm(testsupport::ReadFile(dir.file("tool.pbm"))).bits;
}

FilterMaker JBIG2Maker(Kx_Dict* params = nullptr, Kx_Xref* xref = nullptr, size_t limit = Kx_JBIG2MemoryLimit)
{
    return [params, xref, limit]() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_NewJBIG2Dec(&filter, params, xref, limit);
        EXPECT_EQ(error, nullptr);
        Kx_DropError(error);
        return filter;
    };
}

// One run of a fresh filter over the whole data.
RunResult FeedOnce(const FilterMaker& make, const std::string& data, size_t room = 8192)
{
    Kx_Filter* filter = make();
    RunResult result = Feed(filter, data, data.size() + 1, room);
    Kx_DropFilter(filter);
    return result;
}

TEST(JBIG2Decode, GenericRegionDecodesAsJbig2decAndImageMagickRead)
{
    TempDir dir;
    const Bitmap image = MakeBitmap(dir, "shapes", 203, 57,
                                    {"xc:white", "-fill", "black", "-draw", "circle 40,28 60,40", "-draw",
                                     "rectangle 90,3 150,50", "-draw", "line 0,56 202,0"});
    const std::string page = PageInfo(0, 203, 57) + MmrRegion(1, 203, 57, image.mmr);
    const std::string tool = Jbig2decTool(dir, page);
    ASSERT_EQ(tool, image.pbm);

    // Without parameters, and with parameters that name no globals.
    const RunResult plain = Decode(JBIG2Maker(), page, 26);
    EXPECT_EQ(plain.output, Inverted(tool));
    Params params;
    params.Int("Width", 500).Int("BitsPerComponent", 1);
    EXPECT_EQ(Decode(JBIG2Maker(params.dict()), page, 26).output, plain.output);
    EXPECT_EQ(plain.output.size(), 26u * 57u);  // height * stride, whatever /Width says

    // Globals that cannot be loaded are left out with a warning: the stream
    // decodes like one without globals.
    xreftest::PdfBuilder pdf;
    pdf.Stream(1, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 5 0 R >>", page);
    xreftest::XrefPtr xref = xreftest::TableFor(pdf, {}, 6);
    enginetest::WarningCapture warnings;
    Kx_Buffer* buffer = nullptr;
    Kx_Error* error = Kx_LoadStream(&buffer, xref.get(), 1, 0);
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->rp), buffer->wp - buffer->rp), plain.output);
    Kx_DropBuffer(buffer);
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0].rfind("cannot load JBIG2Globals: ", 0), 0u) << warnings.warnings()[0];

    // A stream that names itself as its globals ends at the nesting limit.
    xreftest::PdfBuilder loop;
    loop.Stream(1, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 1 0 R >>", page);
    xreftest::XrefPtr looped = xreftest::TableFor(loop);
    error = Kx_LoadStream(&buffer, looped.get(), 1, 0);
    ASSERT_EQ(error, nullptr) << error->message;
    Kx_DropBuffer(buffer);
    EXPECT_GT(warnings.warnings().size(), 1u);
}

TEST(JBIG2Decode, HalftonePageUsesThePatternsOfItsGlobals)
{
    TempDir dir;
    // Two 8 x 8 patterns side by side: a dot, and a cross.
    const Bitmap patterns = MakeBitmap(dir, "patterns", 16, 8,
                                       {"xc:white", "-fill", "black", "-draw", "point 1,1", "-draw",
                                        "line 8,0 15,7", "-draw", "line 15,0 8,7"});
    const Bitmap grey = MakeBitmap(dir, "grey", 7, 5, {"xc:gray50", "-seed", "3", "+noise", "Random", "-threshold",
                                                       "50%"});
    // Pattern dictionary: MMR, 8 x 8 cells, grey values 0 and 1.
    const std::string globals = Segment(0, 16, {}, 0, Bytes({1, 8, 8}) + U32(1) + patterns.mmr);
    // Halftone region of 7 x 5 cells on a 56 x 40 page: MMR bit plane, the
    // grid along the axes in steps of 8 pixels.
    const std::string halftone = Segment(2, 22, {0}, 1,
                                         RegionInfo(56, 40) + Bytes({1}) + U32(7) + U32(5) + U32(0) + U32(0) +
                                             U16(8 * 256) + U16(0) + grey.mmr);
    const std::string page = PageInfo(1, 56, 40) + halftone;

    // The page as the cells say: cell (x, y) holds pattern grey(x, y).
    std::string expected(7 * 40, '\0');
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 56; ++x) {
            const int cell = (grey.pbm[(y / 8) * 1] >> (7 - x / 8)) & 1;
            const int px = cell * 8 + x % 8;
            if ((patterns.pbm[(y % 8) * 2 + px / 8] >> (7 - px % 8)) & 1)
                expected[y * 7 + x / 8] = static_cast<char>(expected[y * 7 + x / 8] | (0x80 >> (x % 8)));
        }
    ASSERT_EQ(Jbig2decTool(dir, page, globals), expected);

    xreftest::PdfBuilder pdf;
    pdf.Stream(1, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 2 0 R >>", page);
    pdf.Stream(2, "", globals);
    xreftest::XrefPtr xref = xreftest::TableFor(pdf);
    Kx_Buffer* buffer = nullptr;
    Kx_Error* error = Kx_LoadStream(&buffer, xref.get(), 1, 0);
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->rp), buffer->wp - buffer->rp), Inverted(expected));
    Kx_DropBuffer(buffer);

    // The filter itself over every split of the page data.
    Kx_Object* ref = new Kx_Indirect(2, 0);
    Params params;
    ASSERT_EQ(Kx_Dict::PutName(params.dict(), "JBIG2Globals", ref), nullptr);
    Kx_DropObject(ref);
    EXPECT_EQ(Decode(JBIG2Maker(params.dict(), xref.get()), page, 7).output, Inverted(expected));

    // Without its globals the page lacks the patterns.
    EXPECT_NE(FeedOnce(JBIG2Maker(), page).output, Inverted(expected));
}

TEST(JBIG2Decode, DataWithoutAPageAnswersThePageError)
{
    for (const std::string& data : {std::string("this is not JBIG2 data"), std::string(),
                                    MmrRegion(0, 8, 8, std::string(8, '\0')), NoiseBytes(500, 3)}) {
        const RunResult result = RunAllSplits(JBIG2Maker(), data, 1);
        EXPECT_EQ(result.error, "page cannot be decode");
        EXPECT_EQ(result.output, "");
    }

    // The answer is the static record, with this filter's names.
    Kx_Filter* filter = JBIG2Maker()();
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&in, "junk", 4), nullptr);
    ASSERT_EQ(Kx_NewBuffer(&out, 64), nullptr);
    Kx_Error* error = Kx_RunFilter(filter, in, out);
    EXPECT_EQ(error, Kx_JBIG2PageError);
    EXPECT_EQ(error->refs, -1);
    EXPECT_STREQ(error->file, "filt_jbig2d");
    EXPECT_STREQ(error->function, "Kx_ProcessJBIG2Dec");
    Kx_DropError(error);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    Kx_DropFilter(filter);
}

TEST(JBIG2Decode, PagesBeyondTheMemoryLimitAreNotDecoded)
{
    // A blank page of 2,048 x 4,096 pixels takes 1 MiB.
    const std::string page = PageInfo(0, 2048, 4096);
    EXPECT_EQ(FeedOnce(JBIG2Maker(nullptr, nullptr, size_t{1} << 19), page).error, "page cannot be decode");
    const RunResult result = FeedOnce(JBIG2Maker(), page, 1 << 16);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.output.size(), size_t{256} * 4096);
    EXPECT_TRUE(result.output == std::string(256 * 4096, '\xFF'));

    // A page far past the limit (4 GiB) is refused the same way.
    const std::string huge = PageInfo(0, 65536, 65536);
    EXPECT_EQ(FeedOnce(JBIG2Maker(), huge).error, "page cannot be decode");
}

}  // namespace
