// Exponential interpolation functions (type 2): c0 + x^N (c1 - c0).
#include "function_internal.h"

#include <cmath>

Kx_Error* Kx_EvalExponential(Kx_Function* function, const double* inputs, double* outputs) {
    const Kx_ExponentialPart& part = function->exponential;
    double x = Kx_ClampToPair(inputs[0], function->domain[0]);
    double exponent = part.exponent;
    // A fractional power of a negative number and a negative power of zero have no finite real
    // value, so both are refused before std::pow.
    if ((exponent != std::floor(exponent) && x < 0) || (exponent < 0 && x == 0))
        return Kx_NewError("rangecheck: exponential function");
    double p = std::pow(x, exponent);
    for (int j = 0; j < function->n; j++) {
        double value = part.c0[j] + p * (part.c1[j] - part.c0[j]);
        // For example, N 1, c0 0, c1 2 and x 0.25 give 0.5.
        outputs[j] = function->hasRange ? Kx_ClampToPair(value, function->range[j]) : value;
    }
    return nullptr;
}
