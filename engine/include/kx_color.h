// The engine's colour model: colour-space records, 8-bit pixmaps, and the
// conversion of single colours and whole pixmaps between spaces.
//
// A colour space is a record that begins with the Kx_ColorSpace header (its
// family name, its component count and its conversion operations) and goes
// on with the fields of its kind. CIE XYZ connects any two spaces; direct
// formulas serve the common device pairs. Five records are static and live
// for the whole process: DeviceGray, DeviceRGB, DeviceCMYK, Lab and Pattern.
// A device space is recognised by comparing a pointer with these five;
// Separation, DeviceN and ICCBased records by their family name.
//
// A colour is an array of doubles, one per component, each nominally in 0..1
// in every space (Lab as L/100, (a+100)/200, (b+100)/200).
#pragma once

#include "kx_base.h"

#include <cstddef>
#include <cstdint>

struct Kx_Buffer;
struct Kx_Function;
struct Kx_ColorSpace;
struct Kx_Pixmap;

enum {
    Kx_MaxColorComponents = 32,  // components of any colour space or colour
    Kx_ColorSpaceNameSize = 16,
};

// ---------------------------------------------------------------------------
// Pixmaps

// w x h pixels of n bytes each: one alpha byte, then the colour components.
// Rows follow one another without padding (a row is w x n bytes). x and y are
// an origin that conversions carry along and never read.
struct Kx_Pixmap {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t n;
    uint8_t* samples;  // w x h x n bytes, owned by whoever made the pixmap
};

// ---------------------------------------------------------------------------
// Colour-space records

// Operations of a record; each is always called on the source space.
// Converts a whole pixmap; the target pixmap must already hold as many pixels
// as the source with target->n + 1 bytes each.
typedef Kx_Error* (*Kx_ConvertPixmapFn)(const Kx_ColorSpace* source, const Kx_Pixmap* src,
                                        const Kx_ColorSpace* target, Kx_Pixmap* dst);
// Converts one colour of source->n values into target->n values.
typedef void (*Kx_ConvertColorFn)(const Kx_ColorSpace* source, const double* values,
                                  const Kx_ColorSpace* target, double* out);
typedef void (*Kx_ToXYZFn)(const Kx_ColorSpace* space, const double* values, double xyz[3]);
typedef void (*Kx_FromXYZFn)(const Kx_ColorSpace* space, const double xyz[3], double* values);
typedef void (*Kx_ReleaseColorSpaceFn)(Kx_ColorSpace* space);

// The header every colour-space record begins with.
struct Kx_ColorSpace {
    int32_t refs;  // -1 for a static record, which is never counted or released
    // NUL-terminated family name, e.g. "DeviceGray"; "Separation", "DeviceN"
    // and "ICCBased" choose their special conversion paths by this name.
    char name[Kx_ColorSpaceNameSize];
    int32_t n;  // colour components, 0 .. Kx_MaxColorComponents (0 for Pattern)
    Kx_ConvertPixmapFn convertPixmap;
    Kx_ConvertColorFn convertColor;
    Kx_ToXYZFn toXYZ;
    Kx_FromXYZFn fromXYZ;
    Kx_ReleaseColorSpaceFn release;  // empty in the static records, never called
};

// Kind records: the header first, so a Kx_ColorSpace pointer to one of them
// is also a pointer to the kind record.

// DeviceGray.
struct Kx_CalGray {
    Kx_ColorSpace header;
    double whitePoint[3];
    double blackPoint[3];  // stored, read by no conversion
    double gamma;
};

// DeviceRGB. Matrices are row-major: the first row gives X.
struct Kx_CalRGB {
    Kx_ColorSpace header;
    double whitePoint[3];
    double blackPoint[3];
    double gamma[3];  // red, green, blue
    double matrix[9];
    double inverse[9];
};

// Lab.
struct Kx_LabSpace {
    Kx_ColorSpace header;
    double whitePoint[3];
    double blackPoint[3];
    double range[4];  // a minimum, a maximum, b minimum, b maximum
};

// Records named "Separation" or "DeviceN": the tint transform maps the n
// tints to the base space's components. Whoever builds these records (and
// ICC-based ones) gives them Kx_ConvertDeviceColor and Kx_ConvertPixmap as
// their operations, and a base / alternate chain that ends in a space of
// another kind: conversions follow the chain without a depth limit.
struct Kx_SeparationSpace {
    Kx_ColorSpace header;
    Kx_ColorSpace* base;
    Kx_Function* tintTransform;
};

// Records named "ICCBased": colours go through the hook with the profile, or
// else through the alternate space.
struct Kx_ICCBasedSpace {
    Kx_ColorSpace header;
    Kx_ColorSpace* alternate;
    Kx_Buffer* profile;  // the profile's bytes are [base, wp)
};

// The five static records (refs -1), compared by address.
extern Kx_ColorSpace* const Kx_DeviceGray;     // "DeviceGray", 1 component
extern Kx_ColorSpace* const Kx_DeviceRGB;      // "DeviceRGB", 3
extern Kx_ColorSpace* const Kx_DeviceCMYK;     // "DeviceCMYK", 4
extern Kx_ColorSpace* const Kx_DeviceLab;      // "Lab", 3
extern Kx_ColorSpace* const Kx_DevicePattern;  // "Pattern", 0, no operations

// ---------------------------------------------------------------------------
// Colour-management hooks. Empty at start; an embedding application may set
// them to take over conversions to RGB. A hook returns true when it has
// written the complete target, false to leave the work to the built-in
// formulas.

enum Kx_ColorHookKind : int32_t {
    Kx_ColorHookFromCMYK = 2,  // space Kx_DeviceCMYK, 4 components
    Kx_ColorHookFromLab = 3,   // space Kx_DeviceLab, 3 components
    Kx_ColorHookFromXYZ = 4,   // CIE XYZ into the RGB record in `space`, 3
    Kx_ColorHookFromICC = 5,   // the Kx_ICCBasedSpace record, its n components
};

// Describes the source of a conversion offered to a hook; the target is
// always RGB.
struct Kx_ColorHookDesc {
    const Kx_ColorSpace* space;
    int32_t kind;  // Kx_ColorHookKind
    int32_t components;
    const uint8_t* profile;  // the ICC profile's bytes (kind 5 only, else null)
    int32_t profileLength;   // bytes of profile data (kind 5 only, else 0)
};

// Pixmap hook: source and target sample blocks of pixelCount pixels, alpha
// byte first; `alphaFirst` is always 1.
typedef bool (*Kx_PixmapHookFn)(void* context, const Kx_ColorHookDesc* desc, const uint8_t* source,
                                uint8_t* target, size_t pixelCount, int32_t alphaFirst);
// Single-colour hook: desc->components source values, three RGB values out.
typedef bool (*Kx_ColorHookFn)(void* context, const Kx_ColorHookDesc* desc, const double* source,
                               double* target);

extern Kx_PixmapHookFn Kx_PixmapHook;
extern Kx_ColorHookFn Kx_ColorHook;
extern void* Kx_HookContext;  // passed as the first argument of both hooks

// ---------------------------------------------------------------------------
// Single colours. `values` holds source->n doubles, `out` receives target->n.

// The general conversion through XYZ: the same record copies the values
// unchanged; otherwise source->toXYZ and target->fromXYZ, every result
// clamped into 0..1 (a NaN becomes 0). A record without the operation it
// needs gives all zeros. The convertColor of Lab.
void Kx_ConvertColor(const Kx_ColorSpace* source, const double* values, const Kx_ColorSpace* target,
                     double* out);

// The convertColor of the device records: direct formulas for the device
// pairs, Separation and DeviceN to RGB through the tint transform (a failing
// transform warns "separation: <message>" and gives black), ICCBased to RGB
// through the hook or the alternate space; everything else Kx_ConvertColor.
// The direct formulas clamp only where they take a minimum with 1.
void Kx_ConvertDeviceColor(const Kx_ColorSpace* source, const double* values,
                           const Kx_ColorSpace* target, double* out);

// The toXYZ / fromXYZ operations of the static records (kind records as
// above; CMYK goes through the DeviceRGB record's formulas).
void Kx_GrayToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]);
void Kx_XYZToGray(const Kx_ColorSpace* space, const double xyz[3], double* values);
void Kx_RGBToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]);
void Kx_XYZToRGB(const Kx_ColorSpace* space, const double xyz[3], double* values);
void Kx_CMYKToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]);
void Kx_XYZToCMYK(const Kx_ColorSpace* space, const double xyz[3], double* values);
void Kx_LabToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]);
void Kx_XYZToLab(const Kx_ColorSpace* space, const double xyz[3], double* values);

// ---------------------------------------------------------------------------
// Pixmaps. The caller owns both pixmaps; nothing is written for w or h of 0.
// Errors: "rangecheck: pixmap ..." when the pixmaps' sizes do not match each
// other or their spaces (src->n = source->n + 1, dst->n = target->n + 1, the
// same w and h), Kx_OutOfMemory when a temporary block cannot be allocated
// (the target is then left as it was).

// The convertPixmap of every static record: 8-bit integer paths for the
// device pairs, Separation and DeviceN through the tint transform (DeviceN of
// more than four components as its first four taken as CMYK), ICCBased and
// Lab through the hooks, everything else Kx_ConvertPixmapGeneric.
Kx_Error* Kx_ConvertPixmap(const Kx_ColorSpace* source, const Kx_Pixmap* src, const Kx_ColorSpace* target,
                           Kx_Pixmap* dst);

// Pixel by pixel through source->convertColor: alpha copied, bytes / 255.0
// in, results x 255 truncated and clamped to 0..255 out.
Kx_Error* Kx_ConvertPixmapGeneric(const Kx_ColorSpace* source, const Kx_Pixmap* src,
                                  const Kx_ColorSpace* target, Kx_Pixmap* dst);

// A colour value 0..1 as a byte: trunc(value x 255) clamped to 0..255, a NaN
// as 0. Every conversion that turns doubles into bytes goes through it.
uint8_t Kx_ColorValueToByte(double value);
