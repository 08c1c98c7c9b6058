// Fuzz target for the normal load of a cross-reference table from memory,
// with the repair after a failure that is not an "ioerror", as a document is
// opened. Every object of the first entries is then loaded and every stream
// among them decoded, and everything is freed.
#include "fuzz_xref_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzXref fuzz;
    if (!fuzz.xref) return 0;
    Kx_Error* error = fuzz.Open(data, size);
    if (!error) fuzz.Exercise();
    Kx_DropError(error);
    return 0;
}
