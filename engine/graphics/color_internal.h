// Helpers shared by the colour conversions (not part of the engine's API).
#pragma once

#include "kx_color.h"

#include <algorithm>
#include <cstring>

inline const Kx_SeparationSpace* Kx_AsSeparation(const Kx_ColorSpace* space) {
    return reinterpret_cast<const Kx_SeparationSpace*>(space);
}

inline const Kx_ICCBasedSpace* Kx_AsICCBased(const Kx_ColorSpace* space) {
    return reinterpret_cast<const Kx_ICCBasedSpace*>(space);
}

// The family name compared byte for byte, terminator included.
inline bool Kx_HasName(const Kx_ColorSpace* space, const char* name) {
    return std::strncmp(space->name, name, Kx_ColorSpaceNameSize) == 0;
}

inline bool Kx_IsSeparationLike(const Kx_ColorSpace* space) {
    return Kx_HasName(space, "Separation") || Kx_HasName(space, "DeviceN");
}

// A record's component count kept inside the working arrays' size, so that a
// record built with a wrong count cannot make a conversion leave them.
inline int Kx_ComponentCount(const Kx_ColorSpace* space) {
    if (space->n < 0)
        return 0;
    return space->n < Kx_MaxColorComponents ? space->n : Kx_MaxColorComponents;
}

// The base space's values for the record's tints (base->n of them into a
// Kx_MaxColorComponents array). The error record of a failing tint transform
// is returned to the caller, which owns it.
Kx_Error* Kx_EvalTint(const Kx_SeparationSpace* space, const double* tints, double* base);

// The descriptor offered to a hook for an ICC-based record: the profile's
// bytes and their length (the data held, not the buffer's capacity).
Kx_ColorHookDesc Kx_ICCHookDesc(const Kx_ICCBasedSpace* space);

// RGB to CMYK with the most black the colour allows (the device formula).
inline void Kx_RGBValuesToCMYK(const double* rgb, double* cmyk) {
    double c = 1.0 - rgb[0], m = 1.0 - rgb[1], y = 1.0 - rgb[2];
    double k = std::min({c, m, y});
    cmyk[0] = c - k;
    cmyk[1] = m - k;
    cmyk[2] = y - k;
    cmyk[3] = k;
}
