// PNG files through libpng. Paletted pictures keep their palette (a
// transparency chunk becomes the alpha channel), grey pictures get a grey
// palette, everything else becomes 8-bit RGB with or without alpha.
#include "imaging_internal.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace platform::imaging {
namespace {

// libpng's read callback, set by png_set_read_fn in ReadPng, pulls bytes from the MemoryInput. A
// short read raises png_error, which reaches Fail and longjmps back to ReadPng, so truncated data
// gives false instead of a partly filled picture.
void ReadMemory(png_structp png, png_bytep out, size_t wanted) {
    if (static_cast<MemoryInput*>(png_get_io_ptr(png))->Read(out, wanted) != wanted) png_error(png, "truncated file");
}

// Error callback: png_longjmp jumps to the setjmp in ReadPng, which then returns false. Warnings
// are dropped by IgnoreWarning.
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// Owns the read and info structs and frees them in its destructor. The info struct is only created
// when the read struct exists, and ReadPng checks both before use. It lives in ReadPng outside the
// jump, so it is still destroyed after a longjmp.
class PngReadStruct {
public:
    PngReadStruct() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, IgnoreWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngReadStruct() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// How the decoded rows come out.
enum class Layout { Indexed, Grey, Rgb, Rgba };

// Sets up libpng's transformations and the picture's palette; may longjmp,
// so it creates no objects with destructors.
Layout Prepare(png_structp png, png_infop info, Picture& p) {
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Lets png_read_image return whole, de-interlaced rows for interlaced files.
    png_set_interlace_handling(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colors = nullptr;
        int count = 0;
        // A paletted file without a usable PLTE chunk fails through Fail.
        if (!png_get_PLTE(png, info, &colors, &count) || count <= 0) png_error(png, "no palette");
        p.palette.resize(count);
        for (int i = 0; i < count; ++i) p.palette[i] = {colors[i].red, colors[i].green, colors[i].blue};
        // Depths fall into the picture's 1, 4 or 8 bit classes, so depth 2 becomes 4.
        // png_set_packing still hands out one byte per index, which CopyRows relies on.
        p.bitsPerPixel = depth <= 1 ? 1 : depth <= 4 ? 4 : 8;
        png_set_packing(png);
        return Layout::Indexed;
    }
    // Grey with a transparency chunk skips this branch and takes the RGBA path below. A 16-bit
    // grey file is scaled to 8 bits and gets an 8-bit palette.
    if (colorType == PNG_COLOR_TYPE_GRAY && !transparency) {
        p.palette = GreyPalette(depth > 8 ? 8 : depth);
        p.bitsPerPixel = depth <= 1 ? 1 : depth <= 4 ? 4 : 8;
        if (depth == 16) png_set_scale_16(png);
        png_set_packing(png);
        return Layout::Grey;
    }
    // Expands palettes, low depths and tRNS into full channels, scales 16-bit samples to 8 and
    // widens grey to RGB. Alpha comes either from the colour type or from a tRNS chunk that
    // png_set_expand turned into an alpha channel.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    p.bitsPerPixel = 24;
    return (colorType & PNG_COLOR_MASK_ALPHA) || transparency ? Layout::Rgba : Layout::Rgb;
}

// The per-index alpha of a paletted picture's transparency chunk.
void IndexAlpha(png_structp png, png_infop info, uint8_t (&alpha)[256]) {
    // Indices not covered by the chunk stay opaque, and no more than 256 entries are read.
    std::memset(alpha, 255, sizeof alpha);
    png_bytep values = nullptr;
    int count = 0;
    if (png_get_tRNS(png, info, &values, &count, nullptr) && values)
        for (int i = 0; i < count && i < 256; ++i) alpha[i] = values[i];
}

// The channel count must agree with Decode's. One-channel rows copy indices, and alpha is looked
// up per index; other rows copy the first three bytes and take the fourth byte as alpha.
void CopyRows(const std::vector<uint8_t>& decoded, Layout layout, const uint8_t (&indexAlpha)[256], Picture& p) {
    const int channels = layout == Layout::Rgba ? 4 : layout == Layout::Rgb ? 3 : 1;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* src = decoded.data() + static_cast<size_t>(y) * p.width * channels;
        uint8_t* dst = p.Row(y);
        // p.alpha is empty when Allocate was told there is no alpha, for example for Grey or Rgb
        // layouts.
        uint8_t* dstAlpha = p.alpha.empty() ? nullptr : p.AlphaRow(y);
        for (int x = 0; x < p.width; ++x) {
            if (channels == 1) {
                dst[x] = src[x];
                if (dstAlpha) dstAlpha[x] = indexAlpha[src[x]];
                continue;
            }
            std::memcpy(dst + 3 * x, src + channels * x, 3);
            if (dstAlpha) dstAlpha[x] = src[channels * x + 3];
        }
    }
}

// The decoding proper; may longjmp, so it creates no objects with
// destructors (the buffers belong to the caller).
bool Decode(png_structp png, png_infop info, Picture& p, std::vector<uint8_t>& decoded,
            std::vector<png_bytep>& rows) {
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    // Only a per-metre resolution is converted; otherwise the picture's DPI is left as it was.
    if (png_get_pHYs(png, info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER) {
        p.xDpi = DpiFromDotsPerMetre(xRes);
        p.yDpi = DpiFromDotsPerMetre(yRes);
    }
    const Layout layout = Prepare(png, info, p);
    // Both Indexed and Grey are stored as palette pictures.
    const bool paletted = layout == Layout::Indexed || layout == Layout::Grey;
    const bool alpha = layout == Layout::Rgba ||
                       (layout == Layout::Indexed && png_get_valid(png, info, PNG_INFO_tRNS));
    if (!p.Allocate(width, height, paletted, alpha)) return false;
    png_read_update_info(png, info);
    const size_t channels = layout == Layout::Rgba ? 4 : layout == Layout::Rgb ? 3 : 1;
    const size_t rowBytes = channels * p.width;
    // Compares libpng's transformed row size with the layout expected here. For example, an RGB
    // picture 100 pixels wide must give 300 bytes, or decoding stops with false.
    if (png_get_rowbytes(png, info) != rowBytes) return false;
    decoded.resize(rowBytes * p.height);
    rows.resize(p.height);
    // Each row pointer points into the single decoded buffer, rowBytes apart.
    for (int y = 0; y < p.height; ++y) rows[y] = decoded.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    uint8_t indexAlpha[256];
    // Computed every time, but CopyRows only uses it when the picture has an alpha plane.
    IndexAlpha(png, info, indexAlpha);
    CopyRows(decoded, layout, indexAlpha, p);
    return true;
}

}  // namespace

bool ReadPng(const uint8_t* data, size_t size, Picture& p) {
    PngReadStruct reader;
    if (!reader.png() || !reader.info()) return false;
    MemoryInput input{data, size};
    std::vector<uint8_t> decoded;
    std::vector<png_bytep> rows;
    png_set_read_fn(reader.png(), &input, ReadMemory);
    // Width and height limits and a 16 MiB cap per chunk make libpng reject oversized data before
    // large allocations.
    png_set_user_limits(reader.png(), kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(reader.png(), 16 * 1024 * 1024);
    // Set after the setup calls, so any png_error inside Decode lands here. Because the buffers
    // are declared in ReadPng, their destructors still run.
    if (setjmp(png_jmpbuf(reader.png()))) return false;
    return Decode(reader.png(), reader.info(), p, decoded, rows);
}

}  // namespace platform::imaging
