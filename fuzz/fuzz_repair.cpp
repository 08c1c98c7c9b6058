// Fuzz target for the repair scan over a file in memory: the table is rebuilt
// from the objects found, every object of the first entries is loaded and
// every stream among them decoded, and everything is freed.
#include "fuzz_xref_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzXref fuzz;
    if (!fuzz.xref) return 0;
    Kx_Error* error = Kx_RepairXrefBuffer(fuzz.xref, data, static_cast<int>(size));
    if (!error) fuzz.Exercise();
    Kx_DropError(error);
    return 0;
}
