// ASCIIHexDecode over arbitrary bytes.
#include "fuzz_filter_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzfilter::FuzzPlainDecoder(Kx_NewAHxDec, data, size);
}
