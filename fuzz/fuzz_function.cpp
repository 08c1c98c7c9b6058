// Fuzz target for PDF functions. The first byte picks the mode:
//  - even: the rest is the text of a calculator function; when it compiles it
//    runs with 0 to 4 inputs and 1 to 4 outputs at a few points;
//  - odd: the rest is the body of a PDF file (after a header this target
//    adds); the table is rebuilt by the repair scan and objects 1 to 8 are
//    read as functions and evaluated at a few points.
#include "kx_function.h"
#include "kx_object.h"
#include "kx_xref.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const double kPoints[] = {-1, 0, 0.25, 0.5, 1, 1e9};

void EvaluateAtPoints(Kx_Function* function) {
    double inputs[Kx_MaxFunctionInputs];
    double outputs[Kx_MaxFunctionOutputs];
    for (double point : kPoints) {
        for (int i = 0; i < Kx_MaxFunctionInputs; i++)
            inputs[i] = point * (i + 1) / static_cast<double>(Kx_MaxFunctionInputs);
        Kx_DropError(Kx_EvalFunction(function, inputs, function->m, outputs, function->n));
    }
}

void FuzzCalculator(const uint8_t* data, size_t size) {
    int m = size > 0 ? data[0] % 5 : 0;
    int n = size > 1 ? 1 + data[1] % 4 : 1;
    Kx_Function* function = Kx_NewFunction(Kx_FunctionCalculator);
    if (!function)
        return;
    function->m = m;
    function->n = n;
    for (int j = 0; j < n; j++) {
        function->domain[j][0] = function->range[j][0] = -10;
        function->domain[j][1] = function->range[j][1] = 10;
    }
    Kx_Error* error = Kx_CompileCalculator(&function->calculator.program, &function->calculator.programLength,
                                           reinterpret_cast<const char*>(data), size);
    if (error)
        Kx_DropError(error);
    else
        EvaluateAtPoints(function);
    Kx_DropFunction(function);
}

void FuzzDocument(const uint8_t* data, size_t size) {
    std::string file = "%PDF-1.4\n";
    file.append(reinterpret_cast<const char*>(data), size);
    Kx_Xref* xref = nullptr;
    if (Kx_Error* error = Kx_NewXref(&xref)) {
        Kx_DropError(error);
        return;
    }
    Kx_Error* error = Kx_RepairXrefBuffer(xref, reinterpret_cast<const unsigned char*>(file.data()),
                                          static_cast<int>(file.size()));
    if (error) {
        Kx_DropError(error);
    } else {
        for (int num = 1; num <= 8; num++) {
            Kx_Indirect ref(num, 0);
            Kx_Function* function = nullptr;
            if (Kx_Error* failure = Kx_LoadFunction(&function, xref, &ref)) {
                Kx_DropError(failure);
                continue;
            }
            EvaluateAtPoints(function);
            Kx_DropFunction(function);
        }
    }
    Kx_CloseXref(xref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20))
        return 0;
    if (data[0] % 2 == 0)
        FuzzCalculator(data + 1, size - 1);
    else
        FuzzDocument(data + 1, size - 1);
    return 0;
}
