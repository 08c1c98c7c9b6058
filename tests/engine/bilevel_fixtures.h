// Bilevel images for the fax and JBIG2 filter tests: drawn by ImageMagick,
// written as uncompressed TIFF with 0 bits white, and read back as PBM
// rasters (packed rows, 1 bits black).
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "filter_driver.h"

namespace bileveltest {

// Draws a `width` x `height` bilevel TIFF file; `drawing` holds ImageMagick's
// arguments after the size (a canvas first).
inline void MakeBilevelTiff(const std::string& path, int width, int height, const std::vector<std::string>& drawing)
{
    std::vector<std::string> argv = {filtertest::ImageMagick(), "-size",
                                     std::to_string(width) + "x" + std::to_string(height)};
    argv.insert(argv.end(), drawing.begin(), drawing.end());
    for (const char* arg : {"-type", "bilevel", "-depth", "1", "-define", "quantum:polarity=min-is-white",
                            "-compress", "none"})
        argv.push_back(arg);
    argv.push_back(path);
    filtertest::Tool(argv);
}

struct Raster {
    int width = 0;
    int height = 0;
    std::string bits;  // packed rows, 1 black
};

// The raster of a binary PBM file.
inline Raster ParsePbm(const std::string& pbm)
{
    Raster raster;
    if (pbm.compare(0, 2, "P4") != 0)
        return raster;
    size_t pos = 2;
    for (int* n : {&raster.width, &raster.height}) {
        while (pos < pbm.size() && std::isspace(static_cast<unsigned char>(pbm[pos])))
            ++pos;
        while (pos < pbm.size() && std::isdigit(static_cast<unsigned char>(pbm[pos])))
            *n = *n * 10 + (pbm[pos++] - '0');
    }
    raster.bits = pbm.substr(pos + 1);
    return raster;
}

// ImageMagick's reading of an image file.
inline Raster ReadWithImageMagick(const std::string& path)
{
    return ParsePbm(filtertest::Tool({filtertest::ImageMagick(), path, "pbm:-"}));
}

inline std::string Inverted(std::string bytes)
{
    for (char& c : bytes)
        c = static_cast<char>(~c);
    return bytes;
}

}  // namespace bileveltest
