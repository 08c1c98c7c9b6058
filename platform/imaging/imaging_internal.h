// What the imaging kit's format readers share: the decoded picture and the
// size checks every reader makes before it allocates.
#pragma once

#include "lumetra_imaging.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct CImageFile::Picture {
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int xDpi = 0;                  // 0: the file states no resolution
    int yDpi = 0;
    bool paletted = false;         // pixels hold palette indices
    std::vector<RgbColor> palette;
    int transparentIndex = -1;
    std::vector<uint8_t> pixels;   // 1 byte (index) or 3 bytes (R, G, B) per pixel, rows bottom-up
    std::vector<uint8_t> alpha;    // empty, or 1 byte per pixel, rows bottom-up

    // Sizes the picture. False (and nothing allocated) when either side is
    // not positive, a side exceeds kMaxImageSide or the pixel count exceeds
    // kMaxImagePixels.
    bool Allocate(int64_t w, int64_t h, bool withPalette, bool withAlpha);

    int BytesPerPixel() const { return paletted ? 1 : 3; }
    // Row `fromTop` counted from the top of the picture (storage is bottom-up).
    uint8_t* Row(int fromTop);
    uint8_t* AlphaRow(int fromTop);
};

namespace imaging {

using Picture = CImageFile::Picture;

// A file held in memory, read in order by the format libraries' callbacks.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Copies up to `wanted` bytes from the read position; returns how many
    // (fewer at the end of the data, none past it).
    size_t Read(void* out, size_t wanted);
};

// True when a picture of w x h pixels is within the kit's limits.
bool SizeAllowed(int64_t w, int64_t h);

// Dots per inch from dots per metre, rounded; 0 when not positive or absurd.
int DpiFromDotsPerMetre(double dotsPerMetre);

// A grey ramp of 2^bits entries (bits 1 to 8).
std::vector<RgbColor> GreyPalette(int bits);

// The smallest of 1, 4, 8 bits that holds `entries` palette indices.
int PaletteBits(size_t entries);

// Each reader decodes the whole of `data` into `picture` (empty on entry),
// returning false for anything it cannot decode completely.
bool ReadBmp(const uint8_t* data, size_t size, Picture& picture);
bool ReadGif(const uint8_t* data, size_t size, Picture& picture);
bool ReadPng(const uint8_t* data, size_t size, Picture& picture);
bool ReadJpeg(const uint8_t* data, size_t size, Picture& picture);
bool ReadTiff(const uint8_t* data, size_t size, Picture& picture);

}  // namespace imaging
}  // namespace platform
