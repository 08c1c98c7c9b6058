// Single colours from one space to another: the general path through XYZ
// and the direct formulas of the device pairs.
#include "color_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The comparisons are ordered so that a NaN fails both tests and becomes 0.
double ClampUnit(double v) {
    if (v > 1.0)
        return 1.0;
    if (v >= 0.0)
        return v;
    return 0.0;  // below 0, or NaN
}

// Only reached for RGB or CMYK targets; gray g in CMYK is black ink alone, so 0.25 gives K = 0.75.
void GrayToDevice(double g, const Kx_ColorSpace* target, double* out) {
    if (target == Kx_DeviceRGB) {
        out[0] = out[1] = out[2] = g;
    } else {  // DeviceCMYK
        out[0] = out[1] = out[2] = 0.0;
        out[3] = 1.0 - g;
    }
}

// Luminance weights, so pure red (1,0,0) gives gray 0.3; any other target gets CMYK with full
// black removal.
void RGBToDevice(const double* v, const Kx_ColorSpace* target, double* out) {
    if (target == Kx_DeviceGray) {
        out[0] = 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2];
        return;
    }
    Kx_RGBValuesToCMYK(v, out);
}

// Gray is 1 minus the weighted inks plus K, capped at 1; (0,0,0,0.5) gives 0.5. For RGB a hook
// that returns true has filled out itself; otherwise each channel is 1 - min(1, ink + K).
void CMYKToDevice(const double* v, const Kx_ColorSpace* target, double* out) {
    if (target == Kx_DeviceGray) {
        out[0] = 1.0 - std::min(1.0, 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2] + v[3]);
        return;
    }
    if (Kx_ColorHook) {
        Kx_ColorHookDesc desc = {Kx_DeviceCMYK, Kx_ColorHookFromCMYK, 4, nullptr, 0};
        if (Kx_ColorHook(Kx_HookContext, &desc, v, out))
            return;
    }
    for (int i = 0; i < 3; i++)
        out[i] = 1.0 - std::min(1.0, v[i] + v[3]);
}

bool IsDeviceTarget(const Kx_ColorSpace* target, const Kx_ColorSpace* a, const Kx_ColorSpace* b) {
    return target == a || target == b;
}

// The tints are mapped into the base space, then converted to RGB by dispatching again. A failing
// transform is warned about, its error is released, and the colour becomes black.
void SeparationToRGB(const Kx_ColorSpace* source, const double* values, double* out) {
    const Kx_SeparationSpace* sep = Kx_AsSeparation(source);
    double base[Kx_MaxColorComponents] = {};
    if (Kx_Error* error = Kx_EvalTint(sep, values, base)) {
        Kx_Warn("separation: %s", error->message);
        Kx_DropError(error);
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    Kx_ConvertDeviceColor(sep->base, base, Kx_DeviceRGB, out);
}

// A hook that declines, or no hook at all, sends the values through the alternate space instead.
void ICCBasedToRGB(const Kx_ColorSpace* source, const double* values, double* out) {
    const Kx_ICCBasedSpace* icc = Kx_AsICCBased(source);
    if (Kx_ColorHook) {
        Kx_ColorHookDesc desc = Kx_ICCHookDesc(icc);
        if (Kx_ColorHook(Kx_HookContext, &desc, values, out))
            return;
    }
    Kx_ConvertDeviceColor(icc->alternate, values, Kx_DeviceRGB, out);
}

}  // namespace

void Kx_ConvertColor(const Kx_ColorSpace* source, const double* values, const Kx_ColorSpace* target,
                     double* out) {
    if (source == target) {
        // The copy is sized by the capped component count, so a bad count cannot run past the
        // working arrays.
        std::memcpy(out, values, sizeof(double) * Kx_ComponentCount(source));
        return;
    }
    int n = Kx_ComponentCount(target);
    // A space that cannot reach or leave XYZ gives all-zero components.
    if (!source->toXYZ || !target->fromXYZ) {
        std::fill(out, out + n, 0.0);
        return;
    }
    double xyz[3];
    source->toXYZ(source, values, xyz);
    target->fromXYZ(target, xyz, out);
    for (int i = 0; i < n; i++)
        out[i] = ClampUnit(out[i]);
}

// Device pairs use direct formulas, and Separation, DeviceN and ICCBased have special paths only
// toward RGB. Everything else, including identical device spaces, falls through to the XYZ path.
void Kx_ConvertDeviceColor(const Kx_ColorSpace* source, const double* values,
                           const Kx_ColorSpace* target, double* out) {
    if (source == Kx_DeviceGray && IsDeviceTarget(target, Kx_DeviceRGB, Kx_DeviceCMYK))
        GrayToDevice(values[0], target, out);
    else if (source == Kx_DeviceRGB && IsDeviceTarget(target, Kx_DeviceGray, Kx_DeviceCMYK))
        RGBToDevice(values, target, out);
    else if (source == Kx_DeviceCMYK && IsDeviceTarget(target, Kx_DeviceGray, Kx_DeviceRGB))
        CMYKToDevice(values, target, out);
    else if (target == Kx_DeviceRGB && Kx_IsSeparationLike(source))
        SeparationToRGB(source, values, out);
    else if (target == Kx_DeviceRGB && Kx_HasName(source, "ICCBased"))
        ICCBasedToRGB(source, values, out);
    else
        Kx_ConvertColor(source, values, target, out);
}
