// Every format the kit reads, made by ImageMagick and compared pixel by
// pixel with ImageMagick's own reading of the same file.
#include "imaging_test_support.h"

#include <string>
#include <vector>

namespace {

using platform::CImageFile;
using platform::ImageFormat;
using namespace imagingtest;

// Which of the two ImageMagick source pictures a case starts from: ColourPicture or AlphaPicture.
enum class Source { Colour, Alpha };

// One kind of file: how ImageMagick makes it and what CImageFile must report on loading it.
struct FormatCase {
    const char* name;
    Source source;
    std::vector<std::string> options;  // ImageMagick options after the picture
    const char* output;                // ImageMagick output name (with format prefix)
    ImageFormat format;
    // The depth the kit holds, not the file's: 16-bit grey PNG reports 8, 48- and 64-bit PNG
    // report 24, and grey and palette TIFF report 24.
    int bitsPerPixel;
    bool paletted;
    // Separate from bitsPerPixel: png_rgba reports 24 bits and an alpha channel.
    bool alpha;                        // an alpha channel
    // A transparent GIF reports a palette index, while a paletted PNG with transparency reports an
    // alpha channel instead.
    bool transparentIndex;             // a transparent palette index
    // 96 where the options set no density; 40 dots per centimetre appear as 102, since 40 × 2.54 =
    // 101.6 rounds up.
    int xDpi, yDpi;
    // Handed to ExpectSamePixels; the lossy JPEG cases, the 565 BMP and some 16-bit and TIFF cases
    // get non-default values.
    Tolerances tol;
    // Empty compares in ImageMagick's own reading; jpeg_cmyk asks for sRGB so both sides hold RGB.
    const char* compareIn = "";        // colourspace ImageMagick converts to before comparing
};

// 300 by 150 gives unequal axes, so swapped horizontal and vertical resolutions would fail.
const std::vector<std::string> kDensity{"-units", "PixelsPerInch", "-density", "300x150"};

// Returns a with b appended; a is taken by value, so the caller's list is untouched.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A prefix such as png8:, png24:, bmp2: or bmp3: picks ImageMagick's sub-format; the file on disk
// is named by the part after the colon.
const FormatCase kCases[] = {
    {"gif_opaque", Source::Colour, {"-colors", "16"}, "a.gif", ImageFormat::Gif, 4, true, false, false, 96, 96, {}},
    {"gif_transparent", Source::Alpha, {"-colors", "16"}, "a.gif", ImageFormat::Gif, 4, true, false, true, 96, 96, {}},
    {"gif_interlaced", Source::Colour, {"-colors", "200", "-interlace", "GIF"}, "a.gif", ImageFormat::Gif, 8, true,
     false, false, 96, 96, {}},
    {"png_palette", Source::Colour, With({"-colors", "16"}, kDensity), "png8:a.png", ImageFormat::Png, 8, true,
     false, false, 300, 150, {}},
    {"png_palette_transparency", Source::Alpha, {"-colors", "16"}, "png8:a.png", ImageFormat::Png, 8, true, true,
     false, 96, 96, {}},
    {"png_rgb", Source::Colour, kDensity, "png24:a.png", ImageFormat::Png, 24, false, false, false, 300, 150, {}},
    {"png_rgba", Source::Alpha, {}, "png32:a.png", ImageFormat::Png, 24, false, true, false, 96, 96, {}},
    {"png_grey", Source::Colour, {"-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=0"}, "a.png",
     ImageFormat::Png, 8, true, false, false, 96, 96, {}},
    {"png_grey_16bit", Source::Colour, {"-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=0"},
     "a.png", ImageFormat::Png, 8, true, false, false, 96, 96, {1, 0, 1}},
    {"png_grey_1bit", Source::Colour, {"-monochrome"}, "a.png", ImageFormat::Png, 1, true, false, false, 96, 96, {}},
    {"png_rgb_16bit", Source::Colour, {"-depth", "16"}, "png48:a.png", ImageFormat::Png, 24, false, false, false, 96,
     96, {1, 0, 1}},
    {"png_rgba_16bit", Source::Alpha, {"-depth", "16"}, "png64:a.png", ImageFormat::Png, 24, false, true, false, 96,
     96, {1, 1, 1}},
    {"png_interlaced_dpcm", Source::Colour, {"-interlace", "PNG", "-units", "PixelsPerCentimeter", "-density", "40"},
     "png24:a.png", ImageFormat::Png, 24, false, false, false, 102, 102, {}},
    {"jpeg_rgb", Source::Colour, With({"-quality", "92"}, kDensity), "a.jpg", ImageFormat::Jpeg, 24, false, false,
     false, 300, 150, {2, 0, 1}},
    {"jpeg_dots_per_cm", Source::Colour, {"-units", "PixelsPerCentimeter", "-density", "40"}, "a.jpg",
     ImageFormat::Jpeg, 24, false, false, false, 102, 102, {2, 0, 1}},
    {"jpeg_grey", Source::Colour, {"-colorspace", "Gray"}, "a.jpg", ImageFormat::Jpeg, 8, true, false, false, 96, 96,
     {2, 0, 1}},
    {"jpeg_progressive", Source::Colour, {"-interlace", "JPEG"}, "a.jpg", ImageFormat::Jpeg, 24, false, false, false,
     96, 96, {2, 0, 1}},
    {"jpeg_cmyk", Source::Colour, {"-colorspace", "CMYK"}, "a.jpg", ImageFormat::Jpeg, 24, false, false, false, 96,
     96, {3, 0, 1}, "sRGB"},
    {"tiff_rgb", Source::Colour, kDensity, "a.tif", ImageFormat::Tiff, 24, false, false, false, 300, 150, {1, 0, 1}},
    {"tiff_lzw", Source::Colour, {"-compress", "LZW"}, "a.tif", ImageFormat::Tiff, 24, false, false, false, 96, 96,
     {1, 0, 1}},
    {"tiff_grey", Source::Colour, {"-colorspace", "Gray", "-depth", "8"}, "a.tif", ImageFormat::Tiff, 24, false,
     false, false, 96, 96, {}},
    {"tiff_palette", Source::Colour, {"-colors", "16", "-type", "Palette"}, "a.tif", ImageFormat::Tiff, 24, false,
     false, false, 96, 96, {1, 0, 1}},
    {"tiff_alpha", Source::Alpha, {}, "a.tif", ImageFormat::Tiff, 24, false, true, false, 96, 96, {2, 1, 64}},
    {"bmp_os2_4bit", Source::Colour, {"-colors", "16", "-type", "Palette"}, "bmp2:a.bmp", ImageFormat::Bmp, 4, true,
     false, false, 96, 96, {}},
    {"bmp_1bit", Source::Colour, {"-monochrome"}, "bmp3:a.bmp", ImageFormat::Bmp, 1, true, false, false, 96, 96, {}},
    {"bmp_4bit", Source::Colour, With({"-colors", "16", "-type", "Palette"}, kDensity), "bmp3:a.bmp",
     ImageFormat::Bmp, 4, true, false, false, 300, 150, {}},
    {"bmp_8bit", Source::Colour, {"-colors", "200", "-type", "Palette"}, "bmp3:a.bmp", ImageFormat::Bmp, 8, true,
     false, false, 96, 96, {}},
    {"bmp_8bit_rle", Source::Colour, {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, "bmp3:a.bmp",
     ImageFormat::Bmp, 8, true, false, false, 96, 96, {}},
    {"bmp_24bit", Source::Colour, With({"-type", "TrueColor"}, kDensity), "bmp3:a.bmp", ImageFormat::Bmp, 24, false,
     false, false, 300, 150, {}},
    {"bmp_16bit_565", Source::Colour, {"-define", "bmp:subtype=RGB565"}, "bmp:a.bmp", ImageFormat::Bmp, 24, false,
     false, false, 96, 96, {4, 0, 1}},
    {"bmp_32bit_alpha", Source::Alpha, {"-type", "TrueColorAlpha"}, "bmp:a.bmp", ImageFormat::Bmp, 24, false, true,
     false, 96, 96, {}},
};

// Parameterised over kCases; each instance is named from its name field.
class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, ReadsWhatImageMagickReads) {
    const FormatCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string output = c.output;
    const auto colon = output.find(':');
    // For "png8:a.png" the file is a.png in the temporary folder; ImageMagick is handed the prefix
    // joined to the full path, while the kit loads the bare path.
    const std::string file = dir.file(colon == std::string::npos ? output : output.substr(colon + 1));
    const std::string target = colon == std::string::npos ? file : output.substr(0, colon + 1) + file;
    // Stops the test if Convert failed fatally, so no load of a missing file follows.
    ASSERT_NO_FATAL_FAILURE(Convert(With(c.source == Source::Colour ? ColourPicture() : AlphaPicture(), c.options),
                                    target));

    CImageFile image;
    ASSERT_TRUE(image.Load(file));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetFormat(), c.format);
    // 37 × 23 is the size of both source pictures, which no case's options change.
    EXPECT_EQ(image.GetWidth(), 37);
    EXPECT_EQ(image.GetHeight(), 23);
    EXPECT_EQ(image.GetBitsPerPixel(), c.bitsPerPixel);
    EXPECT_EQ(image.GetPaletteSize() > 0, c.paletted);
    // A palette, where present, holds at most 256 entries.
    EXPECT_LE(image.GetPaletteSize(), 256);
    EXPECT_EQ(image.HasAlpha(), c.alpha);
    // A negative transparent index means there is none.
    EXPECT_EQ(image.GetTransparentIndex() >= 0, c.transparentIndex);
    EXPECT_EQ(image.GetXDpi(), c.xDpi);
    EXPECT_EQ(image.GetYDpi(), c.yDpi);

    // Rows are stored bottom-up: before the flip, row 0 is the bottom row.
    const std::string rgba = ImageMagickRgba(file, c.compareIn);
    // A second copy that is never flipped: after FlipVertical, row 22 of the flipped image (the
    // last of 23) must equal row 0 of the copy in colour, index and alpha.
    CImageFile unflipped;
    ASSERT_TRUE(unflipped.Load(file));
    ASSERT_TRUE(image.FlipVertical());
    for (int x = 0; x < 37; ++x) {
        EXPECT_EQ(unflipped.GetPixelColor(x, 0), image.GetPixelColor(x, 22));
        EXPECT_EQ(unflipped.GetPixelIndex(x, 0), image.GetPixelIndex(x, 22));
        EXPECT_EQ(unflipped.GetPixelAlpha(x, 0), image.GetPixelAlpha(x, 22));
    }
    // Compares the flipped image, whose row 0 is now the top row, with ImageMagick's pixels within
    // the case's tolerances.
    ExpectSamePixels(image, rgba, c.tol);
}

// gtest needs each parameter name to be unique and made of letters, digits and underscores, so the
// name fields must keep that form.
INSTANTIATE_TEST_SUITE_P(Imaging, FormatTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
