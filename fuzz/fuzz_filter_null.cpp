// The length-limited null filter with any length.
#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    // Read as a signed 16-bit value, so negative lengths down to -32768 are tried as well.
    const int length = static_cast<int16_t>(input.Byte() << 8 | input.Byte());
    const std::string bytes = input.Rest();
    const Maker make = [length]() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Check(Kx_NewNullFilter(&filter, length) == nullptr);
        return filter;
    };
    const filterfeed::FeedResult result = RunBothWays(make, bytes, smallIn, smallOut);
    // The filter must finish and pass exactly the first `length` bytes; a negative length expects
    // nothing, and a length past the data expects all of it.
    Check(result.done && result.output == bytes.substr(0, static_cast<size_t>(std::max(length, 0))));
    return 0;
}
