// The predictor with any parameters, decoding arbitrary rows; encoding and
// then decoding must give the whole rows back.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

namespace {

Maker Predictor(const Params& params, int encode)
{
    // `params` is captured by reference and must outlive every call; each call builds a fresh
    // filter (encode 1 encodes, 0 decodes), or returns null when the constructor fails.
    return [&params, encode]() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_NewPredict(&filter, params.dict(), encode);
        Kx_DropError(error);
        return error ? nullptr : filter;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last four entries lie outside the PDF predictor values, so the constructor's rejection
    // is exercised too.
    static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 3, 0, -1, 255};
    static const int depths[] = {1, 2, 4, 8, 16, 0, 3, 32};
    Input input(data, size);
    const int predictor = predictors[input.Byte() % 12];
    // Colors range from -1 to 34, and the columns below from -2 to 65533, so invalid sizes also
    // reach the constructor.
    const int colors = input.Byte() % 36 - 1;
    const int bits = depths[input.Byte() % 8];
    const int columns = (input.Byte() << 8 | input.Byte()) - 2;
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 64;
    const std::string bytes = input.Rest();

    Params params;
    params.Int("Predictor", predictor).Int("Colors", colors).Int("BitsPerComponent", bits).Int("Columns", columns);
    RunBothWays(Predictor(params, 0), bytes, smallIn, smallOut);

    const filterfeed::FeedResult encoded = RunBothWays(Predictor(params, 1), bytes, smallIn, smallOut);
    // Encoding that did not finish leaves nothing to decode.
    if (!encoded.done || (predictor == 2 && bits < 8))
        return 0;  // (the TIFF predictor clears the pad bits of sub-byte rows)
    const filterfeed::FeedResult decoded = RunBothWays(Predictor(params, 0), encoded.output, smallIn, smallOut);
    // The decoded bytes must be a prefix of the input that is short by less than one row: 8 bits,
    // 3 colors and 10 columns give (240 + 7) / 8 = 30, so at most 29 bytes may be missing.
    Check(decoded.done && bytes.compare(0, decoded.output.size(), decoded.output) == 0);
    Check(bytes.size() - decoded.output.size() < static_cast<size_t>(bits * colors * columns + 7) / 8);
    return 0;
}
