// Pipelines of the decoders, two and three deep, over arbitrary bytes.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int shape = input.Byte();
    const int smallIn = input.Byte() % 16;
    // Output steps reach 63 bytes here, against 7 for the single-filter targets.
    const int smallOut = input.Byte() % 64;
    Params params;
    params.Int("Predictor", 10 + input.Byte() % 6).Int("Colors", 1 + input.Byte() % 4);
    // Columns run from 1 to 1 + 255 * 40 = 10201.
    params.Int("Columns", 1 + input.Byte() * 40);
    const Maker predict = MakerOf(Kx_NewPredictDec, params.dict());
    const Maker decoders[] = {MakerOf(Kx_NewAHxDec), MakerOf(Kx_NewA85Dec), MakerOf(Kx_NewRLDec),
                              MakerOf(Kx_NewLZWDec), MakerOf(Kx_NewFlateDec), predict};
    // Shape 140 gives 140 % 6 = 2 (RL) as the head and 140 / 6 % 6 = 5 (predictor) second, and its
    // bit 7 appends another predictor.
    Maker chain = decoders[shape % 6];
    chain = Joined(chain, decoders[shape / 6 % 6]);
    if (shape & 0x80)
        chain = Joined(chain, predict);
    // Chained, so the two splits must agree only when both runs finish.
    RunBothWays(chain, input.Rest(), smallIn, smallOut, /*chained=*/true);
    return 0;
}
