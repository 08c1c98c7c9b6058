// Image files as image XObjects: Kx_GetImageInfo and Kx_Document::AddImage,
// decoded by the platform's imaging kit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "document_internal.h"
#include "kx_document.h"
#include "lumetra_imaging.h"

namespace {

// Samples of one picture, rows from the top, each left to right.
struct Samples {
    std::unique_ptr<unsigned char[]> colour;  // W x H x 3 bytes: red, green, blue
    std::unique_ptr<unsigned char[]> mask;    // W x H bytes, or none
};

// The mask value of one pixel: a PNG's alpha (opaque without alpha), a
// GIF's transparent colour as 0.
unsigned char MaskValue(const platform::CImageFile& image, int x, int y, int transparent)
{
    if (image.GetFormat() == platform::ImageFormat::Png)
        return image.HasAlpha() ? image.GetPixelAlpha(x, y) : 255;
    return transparent >= 0 && image.GetPixelIndex(x, y) == transparent ? 0 : 255;
}

bool WantsMask(const platform::CImageFile& image)
{
    const platform::ImageFormat format = image.GetFormat();
    return format == platform::ImageFormat::Gif || format == platform::ImageFormat::Png;
}

// Fills `samples` from the flipped picture; pixels = W x H (checked).
Kx_Error* ReadSamples(const platform::CImageFile& image, int64_t pixels, Samples* samples)
{
    samples->colour.reset(new (std::nothrow) unsigned char[static_cast<size_t>(pixels) * 3]);
    if (!samples->colour) return Kx_OutOfMemory;
    const bool masked = WantsMask(image);
    if (masked) {
        samples->mask.reset(new (std::nothrow) unsigned char[static_cast<size_t>(pixels)]);
        if (!samples->mask) return Kx_OutOfMemory;
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int transparent = image.GetTransparentIndex();
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++at) {
            const platform::RgbColor colour = image.GetPixelColor(x, y);
            samples->colour[at * 3] = colour.red;
            samples->colour[at * 3 + 1] = colour.green;
            samples->colour[at * 3 + 2] = colour.blue;
            if (masked) samples->mask[at] = MaskValue(image, x, y, transparent);
        }
    }
    return nullptr;
}

// One Flate image object; "out of memory"-like failures of the object
// store, which reports none of its own, become a general error.
Kx_Error* AddImageObject(Kx_Xref* xref, const char* format, const unsigned char* data, int64_t length, int* num,
                         int* gen)
{
    Kx_Object* dict = Kx_AddFlateStream(xref, format, data, static_cast<int>(length), num, gen);
    if (!dict) return Kx_NewError("cannot add image object");
    Kx_DropObject(dict);
    return nullptr;
}

}  // namespace

int Kx_GetImageInfo(const char* path, Kx_ImageInfo* info)
{
    if (!path || !info) return Kx_ResultError;
    platform::CImageFile image;
    if (!image.Load(path)) return Kx_ResultError;
    info->width = image.GetWidth();
    info->height = image.GetHeight();
    info->xdpi = image.GetXDpi();
    info->ydpi = image.GetYDpi();
    info->bpp = image.GetBitsPerPixel();
    return Kx_ResultOk;
}

int Kx_Document::AddImage(const char* path, int* num, int* gen, char* name)
{
    if (!xref || !path || !num || !gen || !name) return Kx_ResultError;
    platform::CImageFile image;
    if (!image.Load(path) || !image.FlipVertical()) return Kx_ResultError;

    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int64_t pixels = int64_t{width} * height;
    // The kit bounds its pictures; this bound also keeps W x H x 3 an int.
    if (width <= 0 || height <= 0 || pixels > platform::kMaxImagePixels || pixels * 3 > INT32_MAX)
        return ErrorToResultCode(Kx_NewError("rangecheck: image too large: %d x %d", width, height));

    Samples samples;
    if (Kx_Error* error = ReadSamples(image, pixels, &samples)) return ErrorToResultCode(error);

    char dict[256];
    int maskNum = 0, maskGen = 0;
    const char* smask = "";
    char smaskText[48] = "";
    if (samples.mask) {
        std::snprintf(dict, sizeof dict,
                      "<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length %%d /Filter /FlateDecode >>",
                      width, height);
        if (Kx_Error* error = AddImageObject(xref, dict, samples.mask.get(), pixels, &maskNum, &maskGen))
            return ErrorToResultCode(error);
        std::snprintf(smaskText, sizeof smaskText, "/SMask ! %d %d ", maskNum, maskGen);
        smask = smaskText;
        // Soft masks came with version 1.4.
        Kx_RequireVersion(xref, 1.4);
    }
    std::snprintf(dict, sizeof dict,
                  "<< /Type /XObject /Subtype /Image %s/Width %d /Height %d /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 /Length %%d /Filter /FlateDecode >>",
                  smask, width, height);
    int imageNum = 0, imageGen = 0;
    if (Kx_Error* error = AddImageObject(xref, dict, samples.colour.get(), pixels * 3, &imageNum, &imageGen))
        return ErrorToResultCode(error);

    std::srand(Kx_TickCount());
    Kx_DrawResourceName(name);
    *num = imageNum;
    *gen = imageGen;
    return Kx_ResultOk;
}
