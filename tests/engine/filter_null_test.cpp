// The null filter: a copy limited to a stream's /Length.
#include <gtest/gtest.h>

#include <string>

#include "filter_driver.h"

using namespace filtertest;

TEST(NullFilter, PassesAtMostItsLength)
{
    // 5000 bytes of input shared by the cases; each case expects the prefix of them that its
    // length allows.
    const std::string data = NoiseBytes(5000, 31);
    const struct {
        int length;
        std::string input;
        std::string output;
    } cases[] = {
        {1234, data, data.substr(0, 1234)},
        {5000, data, data},
        {9000, data, data},  // the data ends before the length: no error
        {0, data, ""},
        {-5, data, ""},       // a negative /Length passes nothing
        {10, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Each call builds a fresh null filter with the case's length; a null error from
        // Kx_NewNullFilter means success.
        const FilterMaker make = [&] {
            Kx_Filter* filter = nullptr;
            EXPECT_EQ(Kx_NewNullFilter(&filter, c.length), nullptr);
            return filter;
        };
        EXPECT_EQ(Decode(make, c.input).output, c.output);
    }
}

TEST(NullFilter, LengthZeroIsDoneAtOnce)
{
    Kx_Filter* filter = nullptr;
    ASSERT_EQ(Kx_NewNullFilter(&filter, 0), nullptr);
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&in, "abc", 3), nullptr);
    // With eof cleared the input is not at its end, so the Kx_IoDone below can only come from the
    // zero length.
    in->eof = 0;
    ASSERT_EQ(Kx_NewBuffer(&out, 8), nullptr);
    EXPECT_EQ(Kx_ProcessNullFilter(filter, in, out), Kx_IoDone);
    // Neither pointer moves: not a byte is read or written before the filter reports done.
    EXPECT_EQ(in->rp, in->base);
    EXPECT_EQ(out->wp, out->base);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    Kx_DropFilter(filter);
}
