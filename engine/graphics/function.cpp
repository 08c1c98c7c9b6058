// The function record's life and the dispatch of an evaluation by type.
#include "function_internal.h"

#include <cstdlib>
#include <new>

// Returns a zeroed record that holds one reference and the given type, or null when allocation
// fails. The caller fills in the rest of the record and releases it with Kx_DropFunction.
Kx_Function* Kx_NewFunction(int32_t type) {
    auto* function = static_cast<Kx_Function*>(std::calloc(1, sizeof(Kx_Function)));
    if (!function)
        return nullptr;
    function->refs = 1;
    function->type = type;
    return function;
}

Kx_Function* Kx_KeepFunction(Kx_Function* function) {
    if (function)
        function->refs++;
    return function;
}

void Kx_DropFunction(Kx_Function* function) {
    // A null record is ignored. Only the release that takes the count to zero frees anything;
    // earlier releases just decrement it.
    if (!function || --function->refs > 0)
        return;
    switch (function->type) {
    case Kx_FunctionSampled:
        std::free(function->sampled.samples);
        break;
    case Kx_FunctionStitching: {
        // The count is capped at the array's capacity, so a damaged count cannot index past the
        // stitched functions. Each held sub-function loses one reference, and that can recursively
        // free its own parts.
        int k = function->stitching.k;
        if (k > Kx_MaxStitchFunctions)
            k = Kx_MaxStitchFunctions;
        for (int i = 0; i < k; i++)
            Kx_DropFunction(function->stitching.functions[i]);
        break;
    }
    case Kx_FunctionCalculator:
        std::free(function->calculator.program);
        break;
    // Exponential records, and any other type, own no separate block, so only the record itself is
    // freed below.
    default:
        break;
    }
    std::free(function);
}

Kx_Error* Kx_EvalFunctionAtDepth(Kx_Function* function, const double* inputs, int m, double* outputs, int n,
                                 int depth) {
    // Counts beyond the record's arrays are refused like a mismatch.
    if (!function || m != function->m || n != function->n || m < 0 || m > Kx_MaxFunctionInputs || n < 0 ||
        n > Kx_MaxFunctionOutputs)
        return Kx_NewError("rangecheck: function argument count mismatch");
    // Only stitching receives the depth, because only it evaluates further records. An
    // unrecognised type returns no error and leaves outputs as they were.
    switch (function->type) {
    case Kx_FunctionSampled:
        return Kx_EvalSampled(function, inputs, outputs);
    case Kx_FunctionExponential:
        return Kx_EvalExponential(function, inputs, outputs);
    case Kx_FunctionStitching:
        return Kx_EvalStitchingAtDepth(function, inputs, outputs, depth);
    case Kx_FunctionCalculator:
        return Kx_EvalCalculator(function, inputs, outputs);
    default:
        return nullptr;
    }
}

// Top-level entry: evaluation starts at depth zero, so the stitching depth limit counts from here.
Kx_Error* Kx_EvalFunction(Kx_Function* function, const double* inputs, int m, double* outputs, int n) {
    return Kx_EvalFunctionAtDepth(function, inputs, m, outputs, n, 0);
}
