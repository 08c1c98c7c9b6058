// The platform layer's imaging kit: one decoded picture of a GIF, PNG, JPEG,
// TIFF or BMP file, with the questions the PDF engine asks of its stamp
// image (size, resolution, depth, format, colour, alpha and palette index of
// each pixel).
//
// The picture is stored bottom-up, as device-independent bitmaps are: after
// loading, row y = 0 is the BOTTOM row of the picture. FlipVertical() turns
// the picture over, so that row 0 becomes the top row.
//
// Image files are outside input. Every size read from a file is checked
// before it sizes an allocation: a picture has at most kMaxImageSide pixels
// on a side and kMaxImagePixels pixels in all, and a truncated or damaged
// file fails to load rather than giving a partial picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The format of a loaded file, recognised from its content.
enum class ImageFormat : int {
    Unknown = 0,
    Bmp = 1,
    Gif = 2,
    Jpeg = 3,
    Png = 4,
    Tiff = 5,
};

struct RgbColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const RgbColor&) const = default;
};

// Limits on the pictures (and files) the kit accepts.
inline constexpr int kMaxImageSide = 1 << 16;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;
inline constexpr int64_t kMaxImageFileBytes = int64_t{1} << 28;

class CImageFile {
public:
    CImageFile();
    ~CImageFile();
    CImageFile(CImageFile&&) noexcept;
    CImageFile& operator=(CImageFile&&) noexcept;
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // Loads the file, recognising its format from its first bytes (never
    // from its name). Only the first picture of a multi-picture file is
    // read. On failure the object holds no picture and false is returned.
    bool Load(const std::string& path);
    // The same from bytes in memory.
    bool LoadFromMemory(const void* data, size_t size);

    // True while a picture is loaded.
    bool IsValid() const;
    // The format of the loaded file (Unknown when nothing is loaded).
    ImageFormat GetFormat() const;

    int GetWidth() const;
    int GetHeight() const;
    // Bits per pixel of the decoded picture: 1, 4 or 8 for a picture with a
    // palette (GIF, paletted PNG and BMP; grey PNG and JPEG pictures get a
    // grey palette), 24 for colour pictures and for every TIFF picture (read
    // as RGB). An alpha channel is held apart and not counted.
    int GetBitsPerPixel() const;
    // Resolution in dots per inch, rounded; 96 when the file states none.
    int GetXDpi() const;
    int GetYDpi() const;

    // Turns the picture upside down. False when nothing is loaded.
    bool FlipVertical();

    // Colour of pixel (x, y), palette entries resolved. Black outside the
    // picture and for a palette index the palette does not hold.
    RgbColor GetPixelColor(int x, int y) const;

    // True when the picture has an alpha channel (PNG with alpha or with a
    // transparency chunk, TIFF with an alpha sample, 32-bit BMP with an
    // alpha mask). A GIF's transparent colour is a transparent index, not an
    // alpha channel.
    bool HasAlpha() const;
    // Alpha of pixel (x, y), 255 opaque; 0 when the picture has no alpha
    // channel, and outside the picture.
    uint8_t GetPixelAlpha(int x, int y) const;

    // Number of palette entries; 0 for a picture without a palette.
    int GetPaletteSize() const;
    // Palette index of pixel (x, y); 0 for a picture without a palette and
    // outside the picture.
    int GetPixelIndex(int x, int y) const;
    // The palette index that stands for "transparent", -1 when there is none.
    int GetTransparentIndex() const;

    struct Picture;

private:
    std::unique_ptr<Picture> picture_;
};

}  // namespace platform
