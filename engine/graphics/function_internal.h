// Shared between the function sources: clamping and evaluation at a known
// nesting depth (stitching functions evaluate their sub-functions one level
// deeper, so that a chain of records cannot recurse without end).
#pragma once

#include "kx_function.h"

inline double Kx_ClampToPair(double value, const double pair[2]) {
    if (value > pair[1])
        return pair[1];
    if (value < pair[0])
        return pair[0];
    return value;
}

Kx_Error* Kx_EvalFunctionAtDepth(Kx_Function* function, const double* inputs, int m, double* outputs, int n,
                                 int depth);
Kx_Error* Kx_EvalStitchingAtDepth(Kx_Function* function, const double* inputs, double* outputs, int depth);
