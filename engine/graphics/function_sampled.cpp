// Sampled functions (type 0): multilinear interpolation in a table of samples.
#include "function_internal.h"

#include <cmath>
#include <cstdlib>

namespace {

// The cell of the table that one input falls in.
struct Cell {
    int64_t lo[Kx_MaxFunctionInputs];
    int64_t hi[Kx_MaxFunctionInputs];
    double t[Kx_MaxFunctionInputs];
    // Inputs with t > 0, the only ones that need interpolating: along the
    // others both corners are the same sample and the weight of hi is 0.
    int active[Kx_MaxFunctionInputs];
    int activeCount;
};

void FindCell(const Kx_Function* function, const double* inputs, Cell* cell) {
    const Kx_SampledPart& part = function->sampled;
    cell->activeCount = 0;
    for (int i = 0; i < function->m; i++) {
        double d0 = function->domain[i][0];
        double d1 = function->domain[i][1];
        double e0 = part.encode[i][0];
        double e1 = part.encode[i][1];
        double x = Kx_ClampToPair(inputs[i], function->domain[i]);
        double xe = e0 + (x - d0) * (e1 - e0) / (d1 - d0);
        double last = part.size[i] > 0 ? part.size[i] - 1 : 0;
        // Written so that not-a-number (an empty domain) lands on 0.
        if (!(xe >= 0))
            xe = 0;
        if (xe > last)
            xe = last;
        double lo = std::floor(xe);
        cell->lo[i] = static_cast<int64_t>(lo);
        cell->hi[i] = static_cast<int64_t>(std::ceil(xe));
        cell->t[i] = xe - lo;
        if (cell->t[i] > 0)
            cell->active[cell->activeCount++] = i;
    }
}

}  // namespace

Kx_Error* Kx_EvalSampled(Kx_Function* function, const double* inputs, double* outputs) {
    const Kx_SampledPart& part = function->sampled;
    int m = function->m;
    int n = function->n;
    Cell cell;
    FindCell(function, inputs, &cell);

    // Index of the cell's low corner, and the step to its hi neighbour along
    // each input.
    int64_t base = 0;
    int64_t stride = 1;
    int64_t step[Kx_MaxFunctionInputs];
    for (int i = 0; i < m; i++) {
        base += cell.lo[i] * stride;
        step[i] = (cell.hi[i] - cell.lo[i]) * stride;
        stride *= part.size[i];
    }

    int active = cell.activeCount;
    size_t corners = size_t{1} << active;
    double localValues[16];
    double* values = localValues;
    if (active > 4) {
        values = static_cast<double*>(std::malloc(corners * sizeof(double)));
        if (!values)
            return Kx_OutOfMemory;
    }

    double divisor = std::ldexp(1.0, part.bps) - 1;
    for (int j = 0; j < n; j++) {
        for (size_t c = 0; c < corners; c++) {
            int64_t index = base;
            for (int b = 0; b < active; b++) {
                if (c & (size_t{1} << b))
                    index += step[cell.active[b]];
            }
            values[c] = static_cast<double>(part.samples[index * n + j]);
        }
        size_t count = corners;
        for (int b = 0; b < active; b++) {
            double t = cell.t[cell.active[b]];
            count /= 2;
            for (size_t k = 0; k < count; k++)
                values[k] = (1 - t) * values[2 * k] + t * values[2 * k + 1];
        }
        double d0 = part.decode[j][0];
        double d1 = part.decode[j][1];
        double value = d0 + values[0] * (d1 - d0) / divisor;
        outputs[j] = Kx_ClampToPair(value, function->range[j]);
    }

    if (values != localValues)
        std::free(values);
    return nullptr;
}
