// CCITTFaxDecode over arbitrary codes, with every coding, the flags, widths
// up to 2,048 pixels and a row count.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    static const int kCodings[] = {-1, 0, 1, 2, 4, -7};
    const int settings = input.Byte();
    const int low = input.Byte();
    const int high = input.Byte();
    const int rows = input.Byte();
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    Params params;
    // The index (settings >> 4) % 6 always falls inside the six codings, e.g. settings 0x70 gives
    // 7 % 6 = 1, K 0. Columns run 1 to 2,048: low 0xFF with high 0x07 gives 2047, plus 1 is 2048.
    // Rows takes the raw byte, 0 to 255.
    params.Int("K", kCodings[(settings >> 4) % 6])
        .Bool("EndOfLine", settings & 1)
        .Bool("EncodedByteAlign", settings & 2)
        .Bool("EndOfBlock", settings & 4)
        .Bool("BlackIs1", settings & 8)
        .Int("Columns", 1 + (low | high << 8) % 2048)
        .Int("Rows", rows);
    // Every byte after the six setting bytes is fed as the coded data.
    RunBothWays(MakerOf(Kx_NewFaxDec, params.dict()), input.Rest(), smallIn, smallOut);
    return 0;
}
