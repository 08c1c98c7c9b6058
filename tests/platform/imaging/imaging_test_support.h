// Helpers of the imaging kit's tests: pictures made with ImageMagick and
// ImageMagick's own reading of a file, as RGBA bytes, top row first.
#pragma once

#include "lumetra_imaging.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace imagingtest {

// A 37 x 23 colour picture (odd sizes, so rows need padding in BMP files):
// a red-to-blue gradient (16 bits a sample) with a green rectangle, no alpha.
inline std::vector<std::string> ColourPicture() {
    return {"-size", "37x23", "gradient:#ff2000-#0040ff", "-fill", "#30c060", "-draw", "rectangle 5,4 20,12",
            "-alpha", "off"};
}

// The same with alpha falling from opaque at the top to clear at the bottom.
inline std::vector<std::string> AlphaPicture() {
    auto args = ColourPicture();
    args.insert(args.end(), {"(", "-size", "37x23", "gradient:white-black", ")", "-alpha", "off", "-compose",
                             "CopyOpacity", "-composite"});
    return args;
}

// Runs convert with `args` followed by `output`; fails the test on error.
inline void Convert(std::vector<std::string> args, const std::string& output) {
    args.insert(args.begin(), "convert");
    args.push_back(output);
    const auto result = testsupport::RunProcess(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// ImageMagick's reading of the first picture of `path` as 8-bit RGBA, top
// row first; `colourspace` (e.g. "sRGB") converts before the output.
inline std::string ImageMagickRgba(const std::string& path, const std::string& colourspace = {}) {
    std::vector<std::string> args{"convert", path + "[0]"};
    if (!colourspace.empty()) args.insert(args.end(), {"-colorspace", colourspace});
    args.insert(args.end(), {"-depth", "8", "rgba:-"});
    const auto result = testsupport::RunProcess(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

struct Tolerances {
    int colour = 0;         // largest difference of a colour sample
    int alpha = 0;          // largest difference of an alpha value
    int opaqueEnough = 1;   // colours compared only where ImageMagick's alpha is at least this
};

// Compares every pixel of `image` (already flipped, row 0 on top) with
// ImageMagick's reading. Alpha: the image's alpha channel when it has one,
// else its transparent index, else ImageMagick must see every pixel opaque.
inline void ExpectSamePixels(const platform::CImageFile& image, const std::string& rgba, const Tolerances& tol) {
    const int w = image.GetWidth(), h = image.GetHeight();
    ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4) << "picture size differs from ImageMagick's";
    int mismatches = 0;
    for (int y = 0; y < h && mismatches < 5; ++y) {
        for (int x = 0; x < w && mismatches < 5; ++x) {
            const auto* px = reinterpret_cast<const unsigned char*>(rgba.data()) + (static_cast<size_t>(y) * w + x) * 4;
            const platform::RgbColor c = image.GetPixelColor(x, y);
            const int expectedAlpha = px[3];
            bool same = true;
            if (expectedAlpha >= tol.opaqueEnough)
                same = std::abs(c.red - px[0]) <= tol.colour && std::abs(c.green - px[1]) <= tol.colour &&
                       std::abs(c.blue - px[2]) <= tol.colour;
            if (image.HasAlpha())
                same = same && std::abs(image.GetPixelAlpha(x, y) - expectedAlpha) <= tol.alpha;
            else if (image.GetTransparentIndex() >= 0)
                same = same && ((image.GetPixelIndex(x, y) == image.GetTransparentIndex()) == (expectedAlpha == 0));
            else
                same = same && expectedAlpha == 255 && image.GetPixelAlpha(x, y) == 0;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(c.red) << "," << int(c.green) << ","
                              << int(c.blue) << " alpha " << int(image.GetPixelAlpha(x, y)) << " index "
                              << image.GetPixelIndex(x, y) << "; ImageMagick " << int(px[0]) << "," << int(px[1])
                              << "," << int(px[2]) << " alpha " << expectedAlpha;
            }
        }
    }
}

}  // namespace imagingtest
