// The picture object itself: what an empty or failed object answers, the
// format found from the content, the vertical flip, and the product's stamp
// mark as the product set-up makes it.
#include "imaging_test_support.h"

#include <string>
#include <utility>

namespace {

using platform::CImageFile;
using platform::ImageFormat;
using platform::RgbColor;
using namespace imagingtest;

// Checks the answers an object holding no picture must give: zero size and depth, unknown format,
// no alpha, transparent index -1 for none, and all-zero pixel reads even at 0,0. Resolution alone
// does not drop to zero but stays at 96 in both directions.
void ExpectEmpty(const CImageFile& image) {
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetFormat(), ImageFormat::Unknown);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 0);
    EXPECT_EQ(image.GetXDpi(), 96);
    EXPECT_EQ(image.GetYDpi(), 96);
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_EQ(image.GetTransparentIndex(), -1);
    EXPECT_EQ(image.GetPaletteSize(), 0);
    EXPECT_EQ(image.GetPixelColor(0, 0), RgbColor{});
    EXPECT_EQ(image.GetPixelAlpha(0, 0), 0);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
}

TEST(ImageFile, EmptyAndFailedObjectsHoldNothing) {
    CImageFile image;
    ExpectEmpty(image);
    // Flipping needs a picture, so on an empty object it reports failure.
    EXPECT_FALSE(image.FlipVertical());

    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Convert(AlphaPicture(), "png32:" + dir.file("a.png")));
    ASSERT_TRUE(image.Load(dir.file("a.png")));
    testsupport::WriteFile(dir.file("text.png"), "not a picture at all");
    EXPECT_FALSE(image.Load(dir.file("text.png")));  // a failed load drops the earlier picture
    ExpectEmpty(image);
    // A missing file, a folder and a zero-byte file must each fail as well, and leave the object
    // as empty as the bad content did.
    EXPECT_FALSE(image.Load(dir.file("missing.png")));
    EXPECT_FALSE(image.Load(dir.path()));  // a folder
    testsupport::WriteFile(dir.file("empty.bmp"), "");
    EXPECT_FALSE(image.Load(dir.file("empty.bmp")));
    ExpectEmpty(image);
}

TEST(ImageFile, FormatComesFromTheContentNotTheName) {
    testsupport::TempDir dir;
    // The prefix before the colon picks ImageMagick's output format, so each file's name names a
    // different format from its content. Loading must report what the bytes are.
    ASSERT_NO_FATAL_FAILURE(Convert(ColourPicture(), "png24:" + dir.file("picture.gif")));
    ASSERT_NO_FATAL_FAILURE(Convert(ColourPicture(), "gif:" + dir.file("picture.jpg")));
    CImageFile image;
    ASSERT_TRUE(image.Load(dir.file("picture.gif")));
    EXPECT_EQ(image.GetFormat(), ImageFormat::Png);
    ASSERT_TRUE(image.Load(dir.file("picture.jpg")));
    EXPECT_EQ(image.GetFormat(), ImageFormat::Gif);
}

// Three 3x1 rows stacked by -append give a 3x3 picture: row 0 red, row 1 green, row 2 blue at
// alpha 0x80. Until flipped, y 0 is the bottom row.
TEST(ImageFile, FlipTurnsColoursAlphaAndIndicesOverAndBack) {
    testsupport::TempDir dir;
    // Top row red and opaque, bottom row blue and half transparent.
    ASSERT_NO_FATAL_FAILURE(Convert({"-size", "3x1", "xc:#ff0000", "xc:#00ff00", "xc:#0000ff80", "-append"},
                                    "png32:" + dir.file("rows.png")));
    CImageFile image;
    ASSERT_TRUE(image.Load(dir.file("rows.png")));
    EXPECT_EQ(image.GetPixelColor(1, 0), (RgbColor{0, 0, 255}));  // stored bottom-up
    EXPECT_EQ(image.GetPixelAlpha(1, 0), 0x80);
    EXPECT_EQ(image.GetPixelColor(1, 2), (RgbColor{255, 0, 0}));
    // After one flip row 0 is the top (red, opaque) and row 2 the bottom (blue, 0x80). A second
    // flip must bring back the stored order.
    ASSERT_TRUE(image.FlipVertical());
    EXPECT_EQ(image.GetPixelColor(1, 0), (RgbColor{255, 0, 0}));
    EXPECT_EQ(image.GetPixelAlpha(1, 0), 255);
    EXPECT_EQ(image.GetPixelColor(1, 1), (RgbColor{0, 255, 0}));
    EXPECT_EQ(image.GetPixelColor(1, 2), (RgbColor{0, 0, 255}));
    EXPECT_EQ(image.GetPixelAlpha(1, 2), 0x80);
    ASSERT_TRUE(image.FlipVertical());
    EXPECT_EQ(image.GetPixelColor(1, 0), (RgbColor{0, 0, 255}));

    // Outside the picture: black, alpha 0, index 0.
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}, std::pair{0, 3}}) {
        // For this 3x3 picture, -1 and 3 lie one step outside each edge. Every read there must
        // give zeros, not fail.
        EXPECT_EQ(image.GetPixelColor(x, y), RgbColor{});
        EXPECT_EQ(image.GetPixelAlpha(x, y), 0);
        EXPECT_EQ(image.GetPixelIndex(x, y), 0);
    }

    // The moved-to object must keep the picture, still valid and 3 wide.
    CImageFile moved = std::move(image);
    EXPECT_TRUE(moved.IsValid());
    EXPECT_EQ(moved.GetWidth(), 3);
}

// The stamp mark of the product set-up (scripts/setup.d/30-ghostscript.sh),
// made by running that script into a temporary product folder.
TEST(ImageFile, ProductStampMarkLoads) {
    testsupport::TempDir dir;
    const std::string product = dir.file("product");
    // The set-up script runs under env with the product, platform root and build folders pointed
    // into the temporary folder. The mark is then found under product/lib.
    const auto result = testsupport::RunProcess(
        {"env", "LUMETRA_PRODUCT_DIR=" + product, "LUMETRA_PLATFORM_ROOT=" + dir.file("root"),
         "LUMETRA_BUILD_DIR=" + testsupport::BinaryDir(), "bash",
         testsupport::SourceDir() + "/scripts/setup.d/30-ghostscript.sh"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string mark = product + "/lib/mark.gif";

    CImageFile image;
    ASSERT_TRUE(image.Load(mark));
    EXPECT_EQ(image.GetFormat(), ImageFormat::Gif);
    EXPECT_EQ(image.GetWidth(), 40);
    EXPECT_EQ(image.GetHeight(), 40);
    EXPECT_EQ(image.GetXDpi(), 96);
    EXPECT_FALSE(image.HasAlpha());
    // The mark has no alpha channel, so its clear field must come from a palette transparent
    // index.
    ASSERT_GE(image.GetTransparentIndex(), 0);
    // ExpectSamePixels wants row 0 on top, so the picture is flipped first. Empty tolerances
    // demand exact colours, and transparent pixels must match where ImageMagick's alpha is 0.
    ASSERT_TRUE(image.FlipVertical());
    ExpectSamePixels(image, ImageMagickRgba(mark), {});

    // The blue "L", the orange square, and the transparent field around them.
    EXPECT_EQ(image.GetPixelColor(14, 20), (RgbColor{0x1d, 0x5f, 0xa6}));
    EXPECT_EQ(image.GetPixelColor(30, 30), (RgbColor{0x1d, 0x5f, 0xa6}));
    EXPECT_EQ(image.GetPixelColor(25, 8), (RgbColor{0xf2, 0xa4, 0x13}));
    // The corners and two inner points must all hold the transparent index.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 39}, std::pair{25, 20}, std::pair{5, 30}})
        EXPECT_EQ(image.GetPixelIndex(x, y), image.GetTransparentIndex()) << x << "," << y;
}

}  // namespace
