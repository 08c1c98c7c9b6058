// Feeding a filter by hand, the way the stream framework does: its input
// handed over in pieces of a chosen size, its output in steps of a chosen
// room, the room doubled while the filter can make no progress at all (as a
// refilling stream grows its buffer). Every breach of the process contract
// and every hang is reported through `fail`. Shared by the filter tests and
// the filter fuzz targets, so it uses no test framework.
//
// Every step hands the filter fresh buffers that hold exactly the unread
// input and exactly the offered room, so reading or writing past either is
// caught by the address sanitizer, and so is a filter that keeps pointers
// into the buffers between calls.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "kx_stream.h"

namespace filterfeed {

struct FeedResult {
    std::string output;  // every byte the filter produced
    std::string error;   // the message of the error it answered, or empty
    bool done = false;   // it answered Kx_IoDone
    size_t unread = 0;   // input bytes fed to it but left unread at the end
    size_t steps = 0;    // process steps taken
};

// `fail` is called with a text on a breach; Feed returns right after it.
template <typename Fail>
FeedResult Feed(Kx_Filter* filter, const std::string& input, size_t inChunk, size_t outRoom, Fail fail)
{
    FeedResult result;
    std::string pending;  // fed, not yet read
    size_t fed = 0;
    size_t room = outRoom;
    auto feed = [&] {
        const size_t n = std::min(inChunk, input.size() - fed);
        pending.append(input, fed, n);
        fed += n;
    };
    // No decoder makes more than a few thousand bytes of one input byte (an
    // LZW code of 12 bits stands for at most 4,096 bytes, a Flate byte for
    // about 1,000): output beyond this bound means the filter never ends.
    const size_t maxOutput = size_t{4096} * (input.size() + 1) + (size_t{1} << 20);
    feed();
    for (;;) {
        // A filter that takes this many steps, or makes this much, for what
        // it was given hangs.
        if (result.steps > 64 + 16 * (input.size() + result.output.size()) || result.output.size() > maxOutput) {
            fail("the filter does not finish");
            return result;
        }
        ++result.steps;
        Kx_Buffer* in = nullptr;
        Kx_Buffer* out = nullptr;
        if (Kx_NewBuffer(&in, pending.size()) || Kx_NewBuffer(&out, room)) {
            Kx_DropBuffer(in);
            fail("no memory for the buffers");
            return result;
        }
        if (!pending.empty())
            std::memcpy(in->wp, pending.data(), pending.size());
        in->wp += pending.size();
        in->eof = fed == input.size();

        Kx_Error* status = Kx_RunFilter(filter, in, out);
        const bool valid = in->base <= in->rp && in->rp <= in->wp && out->base <= out->rp && out->rp <= out->wp &&
                           out->wp <= out->ep;
        if (!valid) {
            Kx_DropBuffer(in);
            Kx_DropBuffer(out);
            Kx_DropError(status);
            fail("buffer positions broken");
            return result;
        }
        const size_t produced = static_cast<size_t>(out->wp - out->rp);
        const size_t unread = static_cast<size_t>(in->wp - in->rp);
        const bool progress = produced != 0 || unread != pending.size();
        result.output.append(reinterpret_cast<const char*>(out->rp), produced);
        pending.assign(reinterpret_cast<const char*>(in->rp), unread);
        const bool inputEnded = in->eof != 0;
        const bool outputEnded = out->eof != 0;
        Kx_DropBuffer(in);
        Kx_DropBuffer(out);

        if (status == Kx_IoNeedIn) {
            if (inputEnded) {
                fail("the filter asks for input after the end of data");
                return result;
            }
            feed();
            room = outRoom;
        } else if (status == Kx_IoNeedOut) {
            // The most room a filter here may need at once is a predictor
            // row of up to 64 MiB (Kx_MaxPredictorRowBytes) and its tag.
            if (!progress && room >= (size_t{1} << 27)) {
                fail("the filter wants ever more room");
                return result;
            }
            room = progress ? outRoom : room * 2;
        } else {
            if (!outputEnded)
                fail("output end of data not set at the end");
            if (status == Kx_IoDone)
                result.done = true;
            else
                result.error = status ? status->message : "(no status)";
            Kx_DropError(status);
            result.unread = pending.size();
            return result;
        }
    }
}

}  // namespace filterfeed
