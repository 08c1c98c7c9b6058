// Stitching functions (type 3): the domain cut at the bounds into k intervals,
// each mapped through its encode pair onto one sub-function.
#include "function_internal.h"

// The first i with x < bounds[i], or count when there is none. Four bounds
// are tested per step while four remain.
static int FindInterval(const double* bounds, int count, double x) {
    int i = 0;
    while (count - i >= 4) {
        if (x < bounds[i + 3]) {
            if (x < bounds[i + 1])
                return x < bounds[i] ? i : i + 1;
            return x < bounds[i + 2] ? i + 2 : i + 3;
        }
        i += 4;
    }
    while (i < count && !(x < bounds[i]))
        i++;
    return i;
}

Kx_Error* Kx_EvalStitchingAtDepth(Kx_Function* function, const double* inputs, double* outputs, int depth) {
    if (depth >= Kx_MaxFunctionDepth)
        return Kx_NewError("rangecheck: functions nest too deeply");
    const Kx_StitchingPart& part = function->stitching;
    int k = part.k;
    if (k < 1 || k > Kx_MaxStitchFunctions)
        return Kx_NewError("rangecheck: stitching function count out of range: %d", k);
    double x = Kx_ClampToPair(inputs[0], function->domain[0]);
    int i = FindInterval(part.bounds, k - 1, x);
    if (i > k - 1)
        i = k - 1;
    double low = i == 0 ? function->domain[0][0] : part.bounds[i - 1];
    double high = i == k - 1 ? function->domain[0][1] : part.bounds[i];
    double e0 = part.encode[i][0];
    double e1 = part.encode[i][1];
    // An interval of no width (a bound equal to its neighbour or to the end
    // of the domain) maps onto its encode start instead of dividing by zero.
    double mapped = high == low ? e0 : e0 + (x - low) * (e1 - e0) / (high - low);
    return Kx_EvalFunctionAtDepth(part.functions[i], &mapped, 1, outputs, function->n, depth + 1);
}

Kx_Error* Kx_EvalStitching(Kx_Function* function, const double* inputs, double* outputs) {
    return Kx_EvalStitchingAtDepth(function, inputs, outputs, 0);
}
