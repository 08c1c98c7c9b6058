// The imaging kit's picture: loading by content and the per-pixel questions.
#include "imaging_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace platform {

namespace imaging {

size_t MemoryInput::Read(void* out, size_t wanted) {
    // The count is clamped to what remains: at 90 of 100 bytes, wanting 16 returns 10. Past the
    // end it returns 0 and leaves `at` unchanged.
    const size_t count = at < size ? std::min(wanted, size - at) : 0;
    if (count) std::memcpy(out, data + at, count);
    at += count;
    return count;
}

bool SizeAllowed(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    return w * h <= kMaxImagePixels;  // both at most 2^16: no overflow
}

int DpiFromDotsPerMetre(double dotsPerMetre) {
    // The negated test also rejects NaN. For example, 3780 dots per metre gives lround(96.012) =
    // 96.
    if (!(dotsPerMetre > 0) || dotsPerMetre > 1e8) return 0;
    return static_cast<int>(std::lround(dotsPerMetre * 0.0254));
}

std::vector<RgbColor> GreyPalette(int bits) {
    const int entries = 1 << bits;
    std::vector<RgbColor> palette(entries);
    for (int i = 0; i < entries; ++i) {
        // The ramp spreads evenly from 0 to 255: 2 bits give 0, 85, 170, 255.
        const auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
        palette[i] = {v, v, v};
    }
    return palette;
}

int PaletteBits(size_t entries) {
    if (entries <= 2) return 1;
    if (entries <= 16) return 4;
    return 8;
}

namespace {

// The format is chosen from the leading bytes alone, checked in order, and the first match wins.
ImageFormat Recognise(const uint8_t* d, size_t n) {
    auto starts = [&](const char* magic, size_t len) { return n >= len && std::memcmp(d, magic, len) == 0; };
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFormat::Gif;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
    if (starts("\xff\xd8\xff", 3)) return ImageFormat::Jpeg;
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        return ImageFormat::Tiff;
    if (starts("BM", 2)) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

}  // namespace
}  // namespace imaging

// On failure, every field stays as it was. Otherwise pixels start at 0 and alpha at 255, so pixels
// a reader skips are index 0 or black, and opaque.
bool CImageFile::Picture::Allocate(int64_t w, int64_t h, bool withPalette, bool withAlpha) {
    if (!imaging::SizeAllowed(w, h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    paletted = withPalette;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    pixels.assign(count * BytesPerPixel(), 0);
    if (withAlpha)
        alpha.assign(count, 255);
    else
        alpha.clear();
    return true;
}

uint8_t* CImageFile::Picture::Row(int fromTop) {
    // BytesPerPixel reads `paletted`, so Allocate must run first. For height 10, row 0 from the
    // top is stored as buffer row 9.
    return pixels.data() + static_cast<size_t>(height - 1 - fromTop) * width * BytesPerPixel();
}

uint8_t* CImageFile::Picture::AlphaRow(int fromTop) {
    return alpha.data() + static_cast<size_t>(height - 1 - fromTop) * width;
}

CImageFile::CImageFile() = default;
CImageFile::~CImageFile() = default;
CImageFile::CImageFile(CImageFile&&) noexcept = default;
CImageFile& CImageFile::operator=(CImageFile&&) noexcept = default;

// The previous picture is dropped first, so a failed load leaves IsValid false. An empty file, or
// one over kMaxImageFileBytes, fails before any bytes are read.
bool CImageFile::Load(const std::string& path) {
    picture_.reset();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxImageFileBytes) return false;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return LoadFromMemory(bytes.data(), bytes.size());
}

bool CImageFile::LoadFromMemory(const void* data, size_t size) {
    picture_.reset();
    // Applies the same size limit as Load, for callers that pass memory directly.
    if (!data || size == 0 || size > static_cast<uint64_t>(kMaxImageFileBytes)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto picture = std::make_unique<Picture>();
    picture->format = imaging::Recognise(bytes, size);
    bool ok = false;
    switch (picture->format) {
        case ImageFormat::Bmp: ok = imaging::ReadBmp(bytes, size, *picture); break;
        case ImageFormat::Gif: ok = imaging::ReadGif(bytes, size, *picture); break;
        case ImageFormat::Png: ok = imaging::ReadPng(bytes, size, *picture); break;
        case ImageFormat::Jpeg: ok = imaging::ReadJpeg(bytes, size, *picture); break;
        case ImageFormat::Tiff: ok = imaging::ReadTiff(bytes, size, *picture); break;
        case ImageFormat::Unknown: break;
    }
    // The picture is kept only when its reader succeeds, so a partly decoded picture is never
    // visible.
    if (ok) picture_ = std::move(picture);
    return ok;
}

bool CImageFile::IsValid() const { return picture_ != nullptr; }
ImageFormat CImageFile::GetFormat() const { return picture_ ? picture_->format : ImageFormat::Unknown; }
int CImageFile::GetWidth() const { return picture_ ? picture_->width : 0; }
int CImageFile::GetHeight() const { return picture_ ? picture_->height : 0; }
int CImageFile::GetBitsPerPixel() const { return picture_ ? picture_->bitsPerPixel : 0; }
// Falls back to 96 when there is no picture or the file states no resolution.
int CImageFile::GetXDpi() const { return picture_ && picture_->xDpi > 0 ? picture_->xDpi : 96; }
int CImageFile::GetYDpi() const { return picture_ && picture_->yDpi > 0 ? picture_->yDpi : 96; }
bool CImageFile::HasAlpha() const { return picture_ && !picture_->alpha.empty(); }
int CImageFile::GetPaletteSize() const {
    return picture_ && picture_->paletted ? static_cast<int>(picture_->palette.size()) : 0;
}
int CImageFile::GetTransparentIndex() const { return picture_ ? picture_->transparentIndex : -1; }

bool CImageFile::FlipVertical() {
    if (!picture_) return false;
    Picture& p = *picture_;
    const size_t rowBytes = static_cast<size_t>(p.width) * p.BytesPerPixel();
    // Swaps whole rows from the outside in; the middle row of an odd height stays where it is. The
    // alpha plane is swapped with its rows.
    for (int top = 0, bottom = p.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(p.Row(top), p.Row(top) + rowBytes, p.Row(bottom));
        if (!p.alpha.empty()) std::swap_ranges(p.AlphaRow(top), p.AlphaRow(top) + p.width, p.AlphaRow(bottom));
    }
    return true;
}

namespace {

// Offset of pixel (x, y) in a picture's pixel count, or -1 when outside.
int64_t PixelOffset(const CImageFile::Picture* p, int x, int y) {
    if (!p || x < 0 || y < 0 || x >= p->width || y >= p->height) return -1;
    // y counts rows in storage order, unlike Picture::Row, so y 0 is the bottom row of the
    // picture.
    return static_cast<int64_t>(y) * p->width + x;
}

}  // namespace

RgbColor CImageFile::GetPixelColor(int x, int y) const {
    const int64_t at = PixelOffset(picture_.get(), x, y);
    if (at < 0) return {};
    const Picture& p = *picture_;
    if (p.paletted) {
        const uint8_t index = p.pixels[at];
        // An index beyond the palette gives a default RgbColor.
        return index < p.palette.size() ? p.palette[index] : RgbColor{};
    }
    // Direct pictures hold 3 bytes per pixel, so the pixel offset is scaled by 3.
    const uint8_t* rgb = &p.pixels[at * 3];
    return {rgb[0], rgb[1], rgb[2]};
}

uint8_t CImageFile::GetPixelAlpha(int x, int y) const {
    const int64_t at = PixelOffset(picture_.get(), x, y);
    // Returns 0 both outside the picture and when it has no alpha plane; HasAlpha tells the two
    // apart.
    if (at < 0 || picture_->alpha.empty()) return 0;
    return picture_->alpha[at];
}

int CImageFile::GetPixelIndex(int x, int y) const {
    const int64_t at = PixelOffset(picture_.get(), x, y);
    // A non-paletted picture reads as index 0 everywhere.
    if (at < 0 || !picture_->paletted) return 0;
    return picture_->pixels[at];
}

}  // namespace platform
