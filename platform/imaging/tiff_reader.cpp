// TIFF files through libtiff's RGBA interface: the first directory, always
// decoded to 8-bit RGB, with an alpha channel when the file has an alpha
// sample. Messages of libtiff go to handlers of this handle only.
#include "imaging_internal.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace platform::imaging {
namespace {

// Limit on any single allocation libtiff makes for this handle: 256 MiB.
constexpr tmsize_t kMaxSingleAllocation = 256 * 1024 * 1024;

// A zero or negative request reads nothing.
tmsize_t ReadProc(thandle_t h, void* out, tmsize_t wanted) {
    if (wanted <= 0) return 0;
    return static_cast<tmsize_t>(static_cast<MemoryInput*>(h)->Read(out, static_cast<size_t>(wanted)));
}
// The handle is opened read-only, so writes report zero bytes.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
// Computes the new position from the whence base and returns -1 if base plus offset would pass
// SIZE_MAX. A position beyond the data is allowed.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(h);
    const uint64_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->size : 0;
    if (offset > SIZE_MAX - base) return static_cast<toff_t>(-1);
    in->at = static_cast<size_t>(base + offset);  // reading past the end reads nothing
    return in->at;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryInput*>(h)->size; }
// Reports no mapping, which matches the "m" in the open mode; all reads go through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
// Error and warning handler for this handle only; returning 1 marks the message as handled, and it
// is dropped.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Rejects missing, non-finite, non-positive or absurd values. The unit defaults to inches, and
// centimetres are scaled, so 118.11 per cm gives 300. Any other unit gives 0.
int DpiOf(TIFF* tif, ttag_t tag) {
    float resolution = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &resolution) || !std::isfinite(resolution) || resolution <= 0 ||
        resolution > 1e6)
        return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH) return static_cast<int>(std::lround(resolution));
    if (unit == RESUNIT_CENTIMETER) return static_cast<int>(std::lround(resolution * 2.54));
    return 0;
}

// Only the first extra sample decides whether the picture has alpha.
bool HasAlphaSample(TIFF* tif) {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds) return false;
    return kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
}

// The RGBA interface hands out colours multiplied by alpha; the picture
// holds them unmultiplied.
uint8_t Unmultiply(uint32_t value, uint32_t alpha) {
    // Fully transparent pixels become 0. Example: value 64 at alpha 128 gives (16320 + 64) / 128 =
    // 128; the min clamps values larger than their alpha.
    if (alpha == 0) return 0;
    return static_cast<uint8_t>(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
}

}  // namespace

bool ReadTiff(const uint8_t* data, size_t size, Picture& p) {
    MemoryInput input{data, size};
    // Declared before tif, so the TIFF handle is closed before its options are freed.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("image", "rm", &input, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tif) return false;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    char message[1024];
    // SizeAllowed bounds width times height before the raster of that many words is allocated.
    // TIFFRGBAImageOK refuses layouts the RGBA interface cannot convert.
    if (!SizeAllowed(width, height) || !TIFFRGBAImageOK(tif.get(), message)) return false;
    const bool alpha = HasAlphaSample(tif.get());
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The last argument stops at the first read error, which fails the whole read. The picture is
    // only allocated after the raster decoded.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_BOTLEFT, 1)) return false;
    if (!p.Allocate(width, height, false, alpha)) return false;
    p.bitsPerPixel = 24;
    p.xDpi = DpiOf(tif.get(), TIFFTAG_XRESOLUTION);
    p.yDpi = DpiOf(tif.get(), TIFFTAG_YRESOLUTION);
    // Both the raster and the picture hold their rows bottom-up.
    for (size_t i = 0; i < raster.size(); ++i) {
        // Each raster word packs one pixel's channels, which the TIFFGet macros take apart.
        const uint32_t abgr = raster[i];
        const uint32_t a = TIFFGetA(abgr);
        uint8_t* rgb = &p.pixels[i * 3];
        const uint32_t channels[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        for (int c = 0; c < 3; ++c)
            rgb[c] = alpha ? Unmultiply(channels[c], a) : static_cast<uint8_t>(channels[c]);
        // Alpha goes to its own plane at the same pixel index as the colour.
        if (alpha) p.alpha[i] = static_cast<uint8_t>(a);
    }
    return true;
}

}  // namespace platform::imaging
