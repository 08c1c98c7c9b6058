// Colours to and from CIE XYZ, the connection space between any two spaces.
#include "color_internal.h"

#include <algorithm>
#include <cmath>

namespace {

// These casts rely on each record starting with its Kx_ColorSpace header, as the static device
// records do.
const Kx_CalGray* AsGray(const Kx_ColorSpace* space) {
    return reinterpret_cast<const Kx_CalGray*>(space);
}
const Kx_CalRGB* AsRGB(const Kx_ColorSpace* space) {
    return reinterpret_cast<const Kx_CalRGB*>(space);
}
const Kx_LabSpace* AsLab(const Kx_ColorSpace* space) {
    return reinterpret_cast<const Kx_LabSpace*>(space);
}

// Not std::clamp: a record's range may be inverted, and the lower bound wins.
double ClampRange(double v, double lo, double hi) {
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return v;
}

// The inverse of the Lab companding function.
double LabFInverse(double t) {
    // Both branches meet at t = 6/29, where each gives 216/24389 (about 0.008856), so the inverse
    // is continuous.
    if (t >= 0.20689655172413793)  // 6/29
        return t * t * t;
    return (t - 0.13793103448275862) * 0.12841854934601665;  // (t - 4/29) x 108/841
}

double LabF(double t) {
    // Forward companding: a cube root above about (6/29)^3, otherwise a line of slope about
    // 841/108 through 16/116, so LabF(LabFInverse(t)) comes back close to t.
    if (t > 0.008856)
        return std::cbrt(t);
    return 7.787 * t + 16.0 / 116.0;
}

// The conversion is offered only when a hook is installed. A false return from the hook falls
// through to the caller's own formulas, and the descriptor carries no profile.
bool OfferXYZToHook(const Kx_ColorSpace* space, const double xyz[3], double* values) {
    if (!Kx_ColorHook)
        return false;
    Kx_ColorHookDesc desc = {space, Kx_ColorHookFromXYZ, 3, nullptr, 0};
    return Kx_ColorHook(Kx_HookContext, &desc, xyz, values);
}

}  // namespace

void Kx_GrayToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]) {
    const Kx_CalGray* gray = AsGray(space);
    // With gamma 1 and the unit white point, gray v gives xyz = (v, v, v); DeviceGray 0.5 becomes
    // (0.5, 0.5, 0.5).
    double v = std::pow(values[0], gray->gamma);
    for (int i = 0; i < 3; i++)
        xyz[i] = v * gray->whitePoint[i];
}

void Kx_XYZToGray(const Kx_ColorSpace* space, const double xyz[3], double* values) {
    const Kx_CalGray* gray = AsGray(space);
    double e = 1.0 / gray->gamma;
    const double* w = gray->whitePoint;
    // Each channel is decompanded and divided by its white component, then weighted 0.3/0.59/0.11.
    // With unit white and gamma, (0.5, 0.5, 0.5) gives 0.5 back, since the weights sum to 1.
    values[0] = 0.3 * std::pow(xyz[0], e) / w[0] + 0.59 * std::pow(xyz[1], e) / w[1] +
                0.11 * std::pow(xyz[2], e) / w[2];
}

void Kx_RGBToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]) {
    const Kx_CalRGB* rgb = AsRGB(space);
    double linear[3];
    for (int i = 0; i < 3; i++)
        linear[i] = std::pow(values[i], rgb->gamma[i]) * rgb->whitePoint[i];
    const double* m = rgb->matrix;
    for (int row = 0; row < 3; row++)
        xyz[row] = m[3 * row] * linear[0] + m[3 * row + 1] * linear[1] + m[3 * row + 2] * linear[2];
}

void Kx_XYZToRGB(const Kx_ColorSpace* space, const double xyz[3], double* values) {
    // An installed hook that accepts the colour replaces the matrix path entirely.
    if (OfferXYZToHook(space, xyz, values))
        return;
    const Kx_CalRGB* rgb = AsRGB(space);
    const double* inv = rgb->inverse;
    for (int row = 0; row < 3; row++) {
        double t = inv[3 * row] * xyz[0] + inv[3 * row + 1] * xyz[1] + inv[3 * row + 2] * xyz[2];
        // Undoes RGBToXYZ in reverse order: the inverse matrix, then the reciprocal gamma, then
        // division by the white component.
        values[row] = std::pow(t, 1.0 / rgb->gamma[row]) / rgb->whitePoint[row];
    }
}

void Kx_CMYKToXYZ(const Kx_ColorSpace*, const double* values, double xyz[3]) {
    double k = values[3];
    double rgb[3];
    for (int i = 0; i < 3; i++)
        rgb[i] = 1.0 - std::min(1.0, values[i] + k);
    Kx_RGBToXYZ(Kx_DeviceRGB, rgb, xyz);
}

void Kx_XYZToCMYK(const Kx_ColorSpace*, const double xyz[3], double* values) {
    double rgb[3];
    // Because the DeviceRGB record is passed, any hook sees this conversion as one to DeviceRGB,
    // not DeviceCMYK.
    Kx_XYZToRGB(Kx_DeviceRGB, xyz, rgb);
    Kx_RGBValuesToCMYK(rgb, values);
}

void Kx_LabToXYZ(const Kx_ColorSpace* space, const double* values, double xyz[3]) {
    const Kx_LabSpace* lab = AsLab(space);
    // Components arrive in 0..1. L is scaled to 0..100 and a, b to -100..100 before clamping to
    // the record's range, so an input of 0.5 gives a = 0.
    double L = values[0] * 100.0;
    double a = ClampRange(values[1] * 200.0 - 100.0, lab->range[0], lab->range[1]);
    double b = ClampRange(values[2] * 200.0 - 100.0, lab->range[2], lab->range[3]);
    // L = 100 gives fy = 1, so Y comes out equal to the white point's Y.
    double fy = (L + 16.0) / 116.0;
    double fx = fy + a / 500.0;
    double fz = fy - b / 200.0;
    xyz[0] = LabFInverse(fx) * lab->whitePoint[0];
    xyz[1] = LabFInverse(fy) * lab->whitePoint[1];
    xyz[2] = LabFInverse(fz) * lab->whitePoint[2];
}

void Kx_XYZToLab(const Kx_ColorSpace* space, const double xyz[3], double* values) {
    const Kx_LabSpace* lab = AsLab(space);
    double xr = xyz[0] / lab->whitePoint[0];
    double yr = xyz[1] / lab->whitePoint[1];
    double zr = xyz[2] / lab->whitePoint[2];
    // Below about (6/29)^3 the linear branch is used; 903.3 is 116 times the 7.787 slope used in
    // LabF.
    double L = yr > 0.008856 ? 116.0 * std::cbrt(yr) - 16.0 : 903.3 * yr;
    double a = 500.0 * (LabF(xr) - LabF(yr));
    double b = 200.0 * (LabF(yr) - LabF(zr));
    // Scaled back to 0..1 as LabToXYZ expects. An a or b outside -100..100 lands outside 0..1, and
    // nothing here clamps it.
    values[0] = L / 100.0;
    values[1] = (a + 100.0) / 200.0;
    values[2] = (b + 100.0) / 200.0;
}
