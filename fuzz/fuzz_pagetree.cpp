// Fuzz target for the page list: the table is opened as a document opens it
// (the normal load, the repair after a failure that is not an "ioerror"),
// then the page tree is flattened, every listed page looked at, and
// everything freed.
#include <cstdlib>

#include "fuzz_xref_common.h"
#include "kx_geometry.h"
#include "kx_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzXref fuzz;
    if (!fuzz.xref) return 0;
    if (Kx_Error* error = fuzz.Open(data, size)) {
        Kx_DropError(error);
        return 0;
    }
    Kx_PageTree* tree = nullptr;
    if (Kx_Error* walk = Kx_LoadPageTree(&tree, fuzz.xref)) {
        Kx_DropError(walk);
        return 0;
    }
    if (tree->count < 0 || tree->count > tree->capacity) std::abort();
    for (int i = 0; i < tree->count; ++i) {
        Kx_Dict* page = Kx_GetPage(tree, i);
        if (!page) std::abort();
        Kx_Object* box = Kx_Resolve(Kx_Dict::Get(page, "MediaBox"), fuzz.xref);
        if (Kx_IsArray(box)) Kx_RectFromArray(static_cast<Kx_Array*>(box));
        if (box) Kx_DropObject(box);
    }
    Kx_DropPageTree(tree);
    return 0;
}
