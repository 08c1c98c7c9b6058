// Whole pixmaps from one space to another: 8-bit integer paths for the
// device pairs, the tint transform for Separation and DeviceN, the hooks for
// ICC-based and Lab pixmaps, and the generic path through convertColor.
#include "color_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One pass over `count` pixels of S source and D target bytes; the alpha
// byte is copied and `convert` gets the colour bytes after it.
template <int S, int D, typename Convert>
void EachPixel(const uint8_t* s, uint8_t* d, size_t count, Convert convert) {
    for (size_t i = 0; i < count; i++, s += S, d += D) {
        d[0] = s[0];
        convert(s + 1, d + 1);
    }
}

void GrayToRGB(const uint8_t* s, uint8_t* d, size_t count) {
    EachPixel<2, 4>(s, d, count, [](const uint8_t* p, uint8_t* q) { q[0] = q[1] = q[2] = p[0]; });
}

void GrayToCMYK(const uint8_t* s, uint8_t* d, size_t count) {
    EachPixel<2, 5>(s, d, count, [](const uint8_t* p, uint8_t* q) {
        q[0] = q[1] = q[2] = 0;
        q[3] = static_cast<uint8_t>(255 - p[0]);
    });
}

void RGBToGray(const uint8_t* s, uint8_t* d, size_t count) {
    // The weights add up to 255, so white stays 255 and black 0.
    EachPixel<4, 2>(s, d, count, [](const uint8_t* p, uint8_t* q) {
        q[0] = static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 28 * p[2] + 255) >> 8);
    });
}

void RGBToCMYK(const uint8_t* s, uint8_t* d, size_t count) {
    EachPixel<4, 5>(s, d, count, [](const uint8_t* p, uint8_t* q) {
        int c = 255 - p[0], m = 255 - p[1], y = 255 - p[2];
        int k = std::min({c, m, y});
        q[0] = static_cast<uint8_t>(c - k);
        q[1] = static_cast<uint8_t>(m - k);
        q[2] = static_cast<uint8_t>(y - k);
        q[3] = static_cast<uint8_t>(k);
    });
}

void CMYKToGray(const uint8_t* s, uint8_t* d, size_t count) {
    EachPixel<5, 2>(s, d, count, [](const uint8_t* p, uint8_t* q) {
        int sum = p[3] + ((78 * p[0]) >> 8) + ((151 * p[1]) >> 8) + ((29 * p[2]) >> 8);
        q[0] = static_cast<uint8_t>(255 - std::min(255, sum));
    });
}

bool OfferPixmapHook(const Kx_ColorHookDesc& desc, const uint8_t* s, uint8_t* d, size_t count) {
    return Kx_PixmapHook && Kx_PixmapHook(Kx_HookContext, &desc, s, d, count, 1);
}

void CMYKToRGB(const uint8_t* s, uint8_t* d, size_t count) {
    Kx_ColorHookDesc desc = {Kx_DeviceCMYK, Kx_ColorHookFromCMYK, 4, nullptr, 0};
    if (OfferPixmapHook(desc, s, d, count))
        return;
    EachPixel<5, 4>(s, d, count, [](const uint8_t* p, uint8_t* q) {
        for (int i = 0; i < 3; i++)
            q[i] = static_cast<uint8_t>(255 - std::min(255, p[i] + p[3]));
    });
}

size_t PixelCount(const Kx_Pixmap* pixmap) {
    return static_cast<size_t>(pixmap->w) * static_cast<size_t>(pixmap->h);
}

Kx_Error* CheckPixmaps(const Kx_ColorSpace* source, const Kx_Pixmap* src, const Kx_ColorSpace* target,
                       const Kx_Pixmap* dst) {
    if (src->w != dst->w || src->h != dst->h)
        return Kx_NewError("rangecheck: pixmap sizes differ");
    if (source->n < 0 || source->n > Kx_MaxColorComponents || target->n < 0 ||
        target->n > Kx_MaxColorComponents || src->n != source->n + 1 || dst->n != target->n + 1)
        return Kx_NewError("rangecheck: pixmap components do not match the colour space");
    return nullptr;
}

bool IsEmpty(const Kx_Pixmap* pixmap) {
    return pixmap->w <= 0 || pixmap->h <= 0;
}

// A block of `count` pixels of `n` bytes, or nullptr (also when the size
// cannot be represented).
uint8_t* NewBlock(size_t count, int n) {
    if (count > SIZE_MAX / static_cast<size_t>(n))
        return nullptr;
    return static_cast<uint8_t*>(std::malloc(count * static_cast<size_t>(n)));
}

// Separation, and DeviceN of at most four components: the tints go through
// the tint transform into a block in the base space, which is then converted
// to RGB. A pixel whose transform fails becomes the base space's black; the
// first failure is reported as a warning, the others are dropped.
Kx_Error* SeparationToRGB(const Kx_ColorSpace* source, const Kx_Pixmap* src, Kx_Pixmap* dst) {
    const Kx_SeparationSpace* sep = Kx_AsSeparation(source);
    if (!sep->base)
        return Kx_NewError("rangecheck: colour space without a base space");
    int n = Kx_ComponentCount(source), baseN = Kx_ComponentCount(sep->base);
    size_t count = PixelCount(src);
    uint8_t* block = NewBlock(count, baseN + 1);
    if (!block)
        return Kx_OutOfMemory;
    const double black[3] = {0, 0, 0};
    double blackBase[Kx_MaxColorComponents] = {};
    Kx_ConvertDeviceColor(Kx_DeviceRGB, black, sep->base, blackBase);
    bool warned = false;
    const uint8_t* s = src->samples;
    uint8_t* b = block;
    for (size_t i = 0; i < count; i++, s += n + 1, b += baseN + 1) {
        double tints[Kx_MaxColorComponents], out[Kx_MaxColorComponents] = {};
        for (int k = 0; k < n; k++)
            tints[k] = s[1 + k] / 255.0;
        if (Kx_Error* error = Kx_EvalTint(sep, tints, out)) {
            if (!warned)
                Kx_Warn("separation: %s", error->message);
            warned = true;
            Kx_DropError(error);
            std::memcpy(out, blackBase, sizeof(out));
        }
        b[0] = s[0];
        for (int k = 0; k < baseN; k++)
            b[1 + k] = Kx_ColorValueToByte(out[k]);
    }
    Kx_Pixmap temporary = {src->x, src->y, src->w, src->h, baseN + 1, block};
    Kx_Error* error = Kx_ConvertPixmap(sep->base, &temporary, Kx_DeviceRGB, dst);
    std::free(block);
    return error;
}

// DeviceN of more than four components: the first four taken as CMYK, the
// tint transform left aside.
Kx_Error* WideDeviceNToRGB(const Kx_ColorSpace* source, const Kx_Pixmap* src, Kx_Pixmap* dst) {
    size_t count = PixelCount(src);
    uint8_t* block = NewBlock(count, 5);
    if (!block)
        return Kx_OutOfMemory;
    size_t stride = static_cast<size_t>(src->n);
    for (size_t i = 0; i < count; i++)
        std::memcpy(block + 5 * i, src->samples + stride * i, 5);
    CMYKToRGB(block, dst->samples, count);
    std::free(block);
    return nullptr;
}

Kx_Error* ICCBasedToRGB(const Kx_ColorSpace* source, const Kx_Pixmap* src, Kx_Pixmap* dst) {
    const Kx_ICCBasedSpace* icc = Kx_AsICCBased(source);
    if (OfferPixmapHook(Kx_ICCHookDesc(icc), src->samples, dst->samples, PixelCount(src)))
        return nullptr;
    if (!icc->alternate)
        return Kx_NewError("rangecheck: colour space without an alternate space");
    return Kx_ConvertPixmap(icc->alternate, src, Kx_DeviceRGB, dst);
}

// Lab: the hook gets a copy of the source in the target to work on; a pixmap
// it declines (or with no hook set) goes through XYZ like any other space.
Kx_Error* LabToRGB(const Kx_ColorSpace* source, const Kx_Pixmap* src, Kx_Pixmap* dst) {
    if (Kx_PixmapHook) {
        size_t count = PixelCount(src);
        std::memcpy(dst->samples, src->samples, count * 4);
        Kx_ColorHookDesc desc = {Kx_DeviceLab, Kx_ColorHookFromLab, 3, nullptr, 0};
        if (OfferPixmapHook(desc, src->samples, dst->samples, count))
            return nullptr;
    }
    return Kx_ConvertPixmapGeneric(source, src, Kx_DeviceRGB, dst);
}

// The integer path for a pair of device spaces; false when there is none.
bool ConvertDevicePair(const Kx_ColorSpace* source, const Kx_Pixmap* src, const Kx_ColorSpace* target,
                       Kx_Pixmap* dst) {
    typedef void (*Path)(const uint8_t*, uint8_t*, size_t);
    struct Entry {
        const Kx_ColorSpace* source;
        const Kx_ColorSpace* target;
        Path path;
    };
    const Entry paths[] = {
        {Kx_DeviceGray, Kx_DeviceRGB, GrayToRGB},  {Kx_DeviceGray, Kx_DeviceCMYK, GrayToCMYK},
        {Kx_DeviceRGB, Kx_DeviceGray, RGBToGray},  {Kx_DeviceRGB, Kx_DeviceCMYK, RGBToCMYK},
        {Kx_DeviceCMYK, Kx_DeviceGray, CMYKToGray}, {Kx_DeviceCMYK, Kx_DeviceRGB, CMYKToRGB},
    };
    for (const Entry& entry : paths) {
        if (entry.source == source && entry.target == target) {
            entry.path(src->samples, dst->samples, PixelCount(src));
            return true;
        }
    }
    return false;
}

}  // namespace

uint8_t Kx_ColorValueToByte(double value) {
    double scaled = value * 255.0;
    if (!(scaled > 0.0))  // also a NaN
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<uint8_t>(scaled);
}

Kx_Error* Kx_ConvertPixmap(const Kx_ColorSpace* source, const Kx_Pixmap* src, const Kx_ColorSpace* target,
                           Kx_Pixmap* dst) {
    if (Kx_Error* error = CheckPixmaps(source, src, target, dst))
        return error;
    if (IsEmpty(src))
        return nullptr;
    if (ConvertDevicePair(source, src, target, dst))
        return nullptr;
    if (target == Kx_DeviceRGB) {
        if (source == Kx_DeviceLab)
            return LabToRGB(source, src, dst);
        if (Kx_HasName(source, "Separation"))
            return SeparationToRGB(source, src, dst);
        if (Kx_HasName(source, "DeviceN"))
            return source->n > 4 ? WideDeviceNToRGB(source, src, dst) : SeparationToRGB(source, src, dst);
        if (Kx_HasName(source, "ICCBased"))
            return ICCBasedToRGB(source, src, dst);
    }
    return Kx_ConvertPixmapGeneric(source, src, target, dst);
}

Kx_Error* Kx_ConvertPixmapGeneric(const Kx_ColorSpace* source, const Kx_Pixmap* src,
                                  const Kx_ColorSpace* target, Kx_Pixmap* dst) {
    if (Kx_Error* error = CheckPixmaps(source, src, target, dst))
        return error;
    if (IsEmpty(src))
        return nullptr;
    Kx_ConvertColorFn convert = source->convertColor ? source->convertColor : Kx_ConvertColor;
    int n = source->n, targetN = target->n;
    size_t count = PixelCount(src);
    const uint8_t* s = src->samples;
    uint8_t* d = dst->samples;
    for (size_t i = 0; i < count; i++, s += n + 1, d += targetN + 1) {
        double values[Kx_MaxColorComponents], out[Kx_MaxColorComponents] = {};
        for (int k = 0; k < n; k++)
            values[k] = s[1 + k] / 255.0;
        convert(source, values, target, out);
        d[0] = s[0];
        for (int k = 0; k < targetN; k++)
            d[1 + k] = Kx_ColorValueToByte(out[k]);
    }
    return nullptr;
}
