// Helpers shared by the writer's source files.
#pragma once

#include "kx_base.h"
#include "kx_stream.h"

// The error of a write to `out` that answered -1 (or wrote short): the
// stream's pending failure, or a general one when the stream holds none
// (an object text too long to print, say).
Kx_Error* Kx_WriteFailure(Kx_Stream* out);

// Checks the result of one write to `out`: nullptr when all `expected`
// bytes went out (any non-negative result when expected is -1).
inline Kx_Error* Kx_CheckWrite(Kx_Stream* out, int result, int expected = -1)
{
    if (result < 0 || (expected >= 0 && result != expected)) return Kx_WriteFailure(out);
    return nullptr;
}
