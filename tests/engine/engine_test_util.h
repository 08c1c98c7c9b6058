// Helpers shared by the engine tests.
#pragma once

#include "kx_base.h"
#include "kx_stream.h"

#include <string>
#include <vector>

namespace enginetest {

// Collects every warning issued while it lives (the engine's sink is pointed
// at it and restored afterwards).
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    const std::vector<std::string>& warnings() const;
};

// A filter record for tests: counts its steps and fails once they pass
// `stepCap`, so that a loop in the framework shows as a failure, not a hang.
struct TestFilter {
    Kx_Filter header;
    long steps;
    long stepCap;
    bool holding;  // room for a filter that keeps one byte in transit
    unsigned char held;
};

// Counts a step; the error to answer when the cap is passed, else nullptr.
Kx_Error* CountStep(Kx_Filter* filter);

// Copies as many bytes as fit; needs output while input is left, needs input
// when it is used up, done at the end of data.
Kx_Error* ProcessPassThrough(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// A new TestFilter with the given step (no drop operation).
TestFilter* NewTestFilter(Kx_ProcessFn process, long stepCap = 1000000);

// A read stream over a copy of `bytes` (a buffer stream).
Kx_Stream* OpenReadBytes(const std::string& bytes);

// `size` bytes of a fixed pattern that covers every byte value.
std::string Pattern(size_t size);

// The message of `error` (which may be nullptr: "(none)"), releasing it.
std::string TakeMessage(Kx_Error* error);

}  // namespace enginetest
