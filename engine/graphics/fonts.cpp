// The font back end's glue: the started flag and the FreeType handle.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "kx_geometry.h"

int32_t Kx_FontsStarted = 0;
FT_LibraryRec_* Kx_FreeTypeLibrary = nullptr;

void Kx_InitFonts()
{
    Kx_FontsStarted = 1;
}

Kx_Error* Kx_DropFreeType()
{
    if (!Kx_FreeTypeLibrary) return nullptr;
    const FT_Error code = FT_Done_FreeType(Kx_FreeTypeLibrary);
    Kx_FreeTypeLibrary = nullptr;
    if (code) return Kx_NewError("freetype failed uninitialisation: 0x%x", static_cast<unsigned>(code));
    return nullptr;
}
