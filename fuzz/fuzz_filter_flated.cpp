// FlateDecode over arbitrary bytes, and over real deflate data that is then
// damaged or cut short, in zlib and raw (/ZIP) form.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int mode = input.Byte();
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    const int where = input.Byte() << 8 | input.Byte();
    const bool raw = mode & 1;
    std::string bytes = input.Rest();
    const std::string plain = bytes;
    const bool packed = mode & 2;
    if (packed) {
        bytes = ZlibWhole(bytes, raw, /*compress=*/true);
        DamageAndCut(bytes, mode & 4, mode & 8, where, mode);
    }
    Params params;
    params.Bool("ZIP", raw);
    const filterfeed::FeedResult result = RunBothWays(MakerOf(Kx_NewFlateDec, params.dict()), bytes, smallIn, smallOut);
    if (packed && !(mode & 12))
        Check(result.done && result.output == plain);
    if (packed && (mode & 12) == 8)
        Check(result.done && plain.compare(0, result.output.size(), result.output) == 0);
    return 0;
}
