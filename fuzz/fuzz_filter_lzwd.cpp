// LZWDecode over arbitrary codes, with either /EarlyChange.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int settings = input.Byte();
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    Params params;
    // Only bit 0 of the first setting byte is used: it picks /EarlyChange 0 or 1, so both
    // code-width switch points are covered.
    params.Int("EarlyChange", settings & 1);
    RunBothWays(MakerOf(Kx_NewLZWDec, params.dict()), input.Rest(), smallIn, smallOut);
    return 0;
}
