// The Flate encoder at every level, in zlib and raw form: what it writes must
// inflate back to its input.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int mode = input.Byte();
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    const bool raw = mode & 1;
    const int effort = (mode >> 1) % 11 - 1;  // -1 to 9
    const std::string plain = input.Rest();
    Params params;
    params.Bool("ZIP", raw).Int("Effort", effort);
    const filterfeed::FeedResult result = RunBothWays(MakerOf(Kx_NewFlateEnc, params.dict()), plain, smallIn, smallOut);
    Check(result.done);
    Check(ZlibWhole(result.output, raw, /*compress=*/false, plain.size() + 1) == plain);
    return 0;
}
