// Geometry records (the affine matrix and the rectangle) and the font back
// end's glue: the start-up hook every document calls and the release of the
// process-wide FreeType library handle.
#pragma once

#include "kx_base.h"
#include "kx_object.h"

// An affine matrix in the order of the six numbers of a PDF matrix: the point
// (x, y) maps to (m1 x + m3 y + m5, m2 x + m4 y + m6).
struct Kx_Matrix {
    double m1, m2, m3, m4, m5, m6;
};

// A rectangle by its lower left (x0, y0) and upper right (x1, y1) corners.
struct Kx_Rect {
    double x0, y0, x1, y1;
};

// m = (1, 0, 0, 1, 0, 0).
void Kx_IdentityMatrix(Kx_Matrix* m);

// m becomes m followed by a counter-clockwise rotation of `degrees`. The
// sine and cosine are computed as they are: a rotation by 90 leaves a cosine
// of about 6.1e-17, not exactly 0.
void Kx_RotateMatrix(Kx_Matrix* m, double degrees);

// The rectangle of a four-number array such as /MediaBox, normalised so that
// x0 <= x1 and y0 <= y1. Items 0 to 3 are read as reals: a missing item, a
// non-number or an unresolved reference reads as 0, and so does a value that
// is not finite. nullptr reads as an empty array.
Kx_Rect Kx_RectFromArray(const Kx_Array* array);

// ---------------------------------------------------------------------------
// Font glue (fonts.cpp). Process-wide and unguarded, like the rest of the
// engine: one thread.

struct FT_LibraryRec_;

// 0 at program start, 1 once Kx_InitFonts ran; never cleared.
extern int32_t Kx_FontsStarted;

// The process-wide FreeType library handle: nullptr at program start. The
// engine itself never creates it; a component that does leaves it here to be
// released when the next document is destroyed.
extern FT_LibraryRec_* Kx_FreeTypeLibrary;

// Sets Kx_FontsStarted. Every document calls it when it is made.
void Kx_InitFonts();

// Releases the FreeType handle when there is one (it becomes nullptr).
// Errors: "freetype failed uninitialisation: 0x<code>" for a non-zero
// FreeType error code. With no handle: nothing, no error.
Kx_Error* Kx_DropFreeType();
