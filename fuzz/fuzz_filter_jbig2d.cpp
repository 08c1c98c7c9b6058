// JBIG2Decode over arbitrary segments, with and without the synthesised file
// header, jbig2dec's memory held to 32 KiB so that pages stay small.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    const Maker make = []() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_NewJBIG2Dec(&filter, nullptr, nullptr, size_t{1} << 15);
        Kx_DropError(error);
        return error ? nullptr : filter;
    };
    RunBothWays(make, input.Rest(), smallIn, smallOut);
    return 0;
}
