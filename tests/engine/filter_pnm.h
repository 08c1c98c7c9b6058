// Reading the binary PGM and PPM files that djpeg and opj_decompress write,
// for the image filter tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace filtertest {

struct PnmSamples {
    int width = 0;
    int height = 0;
    int components = 0;  // 1 grey (P5), 3 RGB (P6)
    std::string bytes;   // 8-bit samples, rows top to bottom
};

// A binary PGM or PPM with 8-bit samples; comments in the header are skipped.
inline PnmSamples ParsePnm(const std::string& pnm)
{
    PnmSamples samples;
    size_t at = 0;
    auto word = [&] {
        for (;;) {
            while (at < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[at])))
                ++at;
            if (at >= pnm.size() || pnm[at] != '#')
                break;
            while (at < pnm.size() && pnm[at] != '\n')
                ++at;
        }
        const size_t start = at;
        while (at < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[at])))
            ++at;
        return pnm.substr(start, at - start);
    };
    const std::string magic = word();
    samples.components = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    samples.width = std::atoi(word().c_str());
    samples.height = std::atoi(word().c_str());
    EXPECT_EQ(word(), "255");
    samples.bytes = pnm.substr(std::min(at + 1, pnm.size()));
    EXPECT_NE(samples.components, 0) << "not a PGM/PPM: " << magic;
    EXPECT_EQ(samples.bytes.size(), size_t(samples.width) * samples.height * samples.components);
    return samples;
}

}  // namespace filtertest
