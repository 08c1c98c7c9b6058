// The filter test driver itself: a filter that breaks the process contract or
// never ends is reported as a failure, whatever the split; it never hangs
// the test. Filters that keep the contract pass every split.
#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"
#include "filter_driver.h"
#include "filter_feed.h"

using enginetest::NewTestFilter;
using enginetest::ProcessPassThrough;

namespace {

// Fills whatever room it is given, forever.
Kx_Error* ProcessEndless(Kx_Filter*, Kx_Buffer*, Kx_Buffer* out)
{
    while (out->wp < out->ep)
        *out->wp++ = 'x';
    return Kx_IoNeedOut;
}

// Neither reads nor writes, and wants more room each time.
Kx_Error* ProcessStuck(Kx_Filter*, Kx_Buffer*, Kx_Buffer*)
{
    return Kx_IoNeedOut;
}

// Takes everything and still asks for input after the end of the data.
Kx_Error* ProcessGreedy(Kx_Filter*, Kx_Buffer* in, Kx_Buffer*)
{
    in->rp = in->wp;
    return Kx_IoNeedIn;
}

// Moves its read position past the input it was given.
Kx_Error* ProcessOverread(Kx_Filter*, Kx_Buffer* in, Kx_Buffer*)
{
    in->rp = in->wp + 1;
    return Kx_IoNeedIn;
}

// The breaches the driver reports for one run of `process`.
std::vector<std::string> Breaches(Kx_ProcessFn process, const std::string& input, size_t inChunk, size_t outRoom)
{
    std::vector<std::string> breaches;
    Kx_Filter* filter = &NewTestFilter(process)->header;
    filterfeed::Feed(filter, input, inChunk, outRoom, [&](const char* breach) { breaches.push_back(breach); });
    Kx_DropFilter(filter);
    return breaches;
}

}  // namespace

TEST(FilterDriver, ReportsFiltersThatBreakTheContract)
{
    const struct {
        const char* name;
        Kx_ProcessFn process;
        const char* breach;
    } cases[] = {
        {"endless output", ProcessEndless, "the filter does not finish"},
        {"no progress at all", ProcessStuck, "the filter wants ever more room"},
        {"input after the end", ProcessGreedy, "the filter asks for input after the end of data"},
        {"reads past its input", ProcessOverread, "buffer positions broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t inChunk : {size_t{1}, size_t{7}, size_t{8192}}) {
            for (size_t outRoom : {size_t{64}, size_t{8192}}) {
                EXPECT_EQ(Breaches(c.process, "some input", inChunk, outRoom), std::vector<std::string>{c.breach})
                    << "in " << inChunk << ", out " << outRoom;
            }
        }
    }
}

TEST(FilterDriver, AcceptsAFilterThatKeepsTheContract)
{
    const std::string input = enginetest::Pattern(20000);
    for (size_t inChunk : {size_t{1}, size_t{7}, size_t{8192}}) {
        for (size_t outRoom : {size_t{1}, size_t{3}, size_t{8192}}) {
            Kx_Filter* filter = &NewTestFilter(ProcessPassThrough)->header;
            std::vector<std::string> breaches;
            const filterfeed::FeedResult result = filterfeed::Feed(
                filter, input, inChunk, outRoom, [&](const char* breach) { breaches.push_back(breach); });
            Kx_DropFilter(filter);
            EXPECT_TRUE(breaches.empty()) << breaches.front();
            EXPECT_TRUE(result.done);
            EXPECT_EQ(result.output, input);
        }
    }
}
