// Separation and DeviceN tints through their tint transform, and the hook
// descriptor of ICC-based records.
#include "color_internal.h"
#include "kx_function.h"
#include "kx_stream.h"

#include <cstddef>

// Maps tints through the tint transform: the inputs are this space's component count and the
// outputs the base space's count, so base needs room for that many values. A space with no base
// fails with a rangecheck error.
Kx_Error* Kx_EvalTint(const Kx_SeparationSpace* space, const double* tints, double* base) {
    if (!space->base)
        return Kx_NewError("rangecheck: colour space without a base space");
    return Kx_EvalFunction(space->tintTransform, tints, Kx_ComponentCount(&space->header), base,
                           Kx_ComponentCount(space->base));
}

Kx_ColorHookDesc Kx_ICCHookDesc(const Kx_ICCBasedSpace* space) {
    Kx_ColorHookDesc desc = {&space->header, Kx_ColorHookFromICC, Kx_ComponentCount(&space->header),
                             nullptr, 0};
    // The profile bytes go with the descriptor only when a profile buffer exists; the length is
    // the written span from base to wp.
    if (space->profile && space->profile->base) {
        desc.profile = space->profile->base;
        desc.profileLength = static_cast<int32_t>(space->profile->wp - space->profile->base);
    }
    return desc;
}
