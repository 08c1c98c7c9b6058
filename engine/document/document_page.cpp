// The page record's box: /CropBox or /MediaBox, scaled by /UserUnit.
#include <cmath>

#include "kx_document.h"
#include "kx_geometry.h"

namespace {

// `value` with references followed (one reference for the caller), or
// nullptr when it cannot be loaded.
Kx_Object* Resolved(Kx_Object* value, Kx_Xref* xref)
{
    if (Kx_IsIndirect(value) && !xref) return nullptr;
    Kx_Object* local = value;
    if (Kx_Error* error = Kx_ResolveInPlace(&local, xref)) {
        Kx_DropError(error);
        return nullptr;
    }
    return local;
}

bool FitsInt32(double value)
{
    return std::isfinite(value) && value >= -2147483648.0 && value <= 2147483647.0;
}

}  // namespace

int Kx_PageRecord::GetBox(double* x0, double* y0, double* x1, double* y1) const
{
    Kx_Object* found = Kx_Dict::Get(page, "CropBox");
    if (!found) found = Kx_Dict::Get(page, "MediaBox");
    if (!found) return -1;
    Kx_Object* box = Resolved(found, xref);
    if (!box) return -1;
    if (!Kx_IsArray(box)) {
        Kx_DropObject(box);
        return -1;
    }
    Kx_Rect rect = Kx_RectFromArray(static_cast<Kx_Array*>(box));
    Kx_DropObject(box);

    if (Kx_Object* found_unit = Kx_Dict::Get(page, "UserUnit")) {
        Kx_Object* unit = Resolved(found_unit, xref);
        if (!unit) return -1;
        const bool isNumber = Kx_IsNumeric(unit);
        const int32_t k = Kx_ToInt(unit);
        Kx_DropObject(unit);
        // A unit below one would collapse or mirror the page.
        if (!isNumber || k < 1) return -1;
        double* sides[] = {&rect.x0, &rect.y0, &rect.x1, &rect.y1};
        for (double* side : sides) {
            const double scaled = std::trunc(*side * k);
            if (!FitsInt32(scaled)) return -1;
            *side = scaled;
        }
    }
    *x0 = rect.x0;
    *y0 = rect.y0;
    *x1 = rect.x1;
    *y1 = rect.y1;
    return 0;
}
