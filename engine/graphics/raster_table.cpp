// The draw table: every raster primitive through a process-wide pointer.
#include "kx_raster.h"

// Fills the constant Kx_DrawOps table with the raster primitives, grouped as row and column
// scaling, blending, span painting, mask painting, and image copying and compositing; entries are
// matched to fields by position, so their order must follow Kx_DrawOps.
const Kx_DrawOps Kx_DrawTable = {
    Kx_ScaleRow,       Kx_ScaleRow1,        Kx_ScaleRow2,   Kx_ScaleRow4,      Kx_ScaleRow5,
    Kx_ScaleCol,       Kx_ScaleCol1,        Kx_ScaleCol2,   Kx_ScaleCol4,      Kx_ScaleCol5,
    Kx_BlendOverN,     Kx_BlendInMaskN,     Kx_BlendInMaskOverN,
    Kx_BlendOver1,     Kx_BlendOver4,       Kx_BlendIn1,    Kx_BlendIn4,       Kx_BlendInOver1, Kx_BlendInOver4,
    Kx_SpanCopy1,      Kx_SpanOver1,        Kx_SpanColorOver4,
    Kx_MaskCopy1,      Kx_BlendOver1,       Kx_MaskColorOver4,
    Kx_ImageCopyN,     Kx_ImageCopy1,       Kx_ImageCopy4,  Kx_ImageOver1,     Kx_ImageOver4,   Kx_ImageColorOver4,
};
