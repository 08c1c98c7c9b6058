// The matrix and rectangle helpers of page placement.
#include <algorithm>
#include <cmath>

#include "kx_geometry.h"

void Kx_IdentityMatrix(Kx_Matrix* m)
{
    *m = Kx_Matrix{1, 0, 0, 1, 0, 0};
}

void Kx_RotateMatrix(Kx_Matrix* m, double degrees)
{
    const double t = degrees * 3.141592653589793 / 180.0;
    const double s = std::sin(t);
    const double k = std::cos(t);
    const Kx_Matrix old = *m;
    m->m1 = old.m1 * k - old.m2 * s;
    m->m2 = old.m1 * s + old.m2 * k;
    m->m3 = old.m3 * k - old.m4 * s;
    m->m4 = old.m3 * s + old.m4 * k;
    m->m5 = old.m5 * k - old.m6 * s;
    m->m6 = old.m5 * s + old.m6 * k;
}

namespace {

// Item i as a real; an infinity from an absurd number in the file reads as 0,
// so that no later conversion to an integer meets it.
double FiniteItem(const Kx_Array* array, int32_t i)
{
    const double value = Kx_ToReal(Kx_Array::Get(array, i));
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

Kx_Rect Kx_RectFromArray(const Kx_Array* array)
{
    const double p = FiniteItem(array, 0);
    const double q = FiniteItem(array, 1);
    const double r = FiniteItem(array, 2);
    const double u = FiniteItem(array, 3);
    return Kx_Rect{std::min(p, r), std::min(q, u), std::max(p, r), std::max(q, u)};
}
