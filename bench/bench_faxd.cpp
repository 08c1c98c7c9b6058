// Fax decoding speed: a scanned-page-like bitmap of 2,480 x 3,508 pixels
// (A4 at 300 dpi) coded in Group 4 by libtiff, decoded by the CCITTFaxDecode
// filter and by libtiff's own decoder from the same strip in the same run.
// Prints both throughputs (megapixels per second) and their ratio (ours /
// libtiff's). Release build: scripts/build.sh release, then
// build/release/bench/bench_faxd.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "kx_filters.h"
#include "kx_object.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// One bit per pixel with each row padded to whole bytes: (2480 + 7) / 8 = 310 bytes per row, so
// the page is 310 x 3508 = 1,087,480 bytes.
constexpr int kStride = (kWidth + 7) / 8;
// Only the best of these rounds counts for each decoder.
constexpr int kRounds = 15;

void Die(const char* what)
{
    std::fprintf(stderr, "bench_faxd: %s\n", what);
    std::exit(1);
}

// Lines of "words": short black runs of letter-like height on white.
std::vector<unsigned char> MakePage()
{
    // Zero bytes are white. The fixed seed makes the page the same on every run.
    std::vector<unsigned char> page(static_cast<size_t>(kStride) * kHeight, 0);
    std::mt19937 random(5);
    // Bit 7 of a byte is the leftmost pixel, so x = 10 sets 0x20 in the row's byte 1.
    auto set = [&page](int x, int y) { page[static_cast<size_t>(y) * kStride + x / 8] |= 0x80 >> (x % 8); };
    // Text lines start every 50 rows and keep a 150-row margin at top and bottom.
    for (int line = 150; line + 40 < kHeight - 150; line += 50) {
        for (int x = 150; x < kWidth - 200;) {
            // Word widths run from 40 to 199 pixels. A word starting before column 2280 therefore
            // ends by column 2478, inside the row.
            const int word = 40 + static_cast<int>(random() % 160);
            for (int wx = x; wx < x + word; ++wx)
                for (int y = line; y < line + 30; ++y)
                    if ((random() % 5) < 2 || wx % 7 == 0)
                        set(wx, y);
            x += word + 25;
        }
    }
    return page;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main()
{
    const std::vector<unsigned char> page = MakePage();
    // The process id in the name keeps runs that overlap from sharing a file.
    const std::string path = "/tmp/bench_faxd_" + std::to_string(getpid()) + ".tif";
    TIFF* out = TIFFOpen(path.c_str(), "w");
    if (!out)
        Die("cannot write the TIFF file");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The whole page is one strip, so a single raw strip holds all the coded data and both
    // decoders read the same bytes.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, kHeight);
    // With MinIsWhite, set bits are black, as with BlackIs1 below. Both decoders should then give
    // back exactly the bytes of page, which is checked after the loop.
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    if (TIFFWriteEncodedStrip(out, 0, const_cast<unsigned char*>(page.data()), static_cast<tmsize_t>(page.size())) < 0)
        Die("cannot code the page");
    TIFFClose(out);

    TIFF* in = TIFFOpen(path.c_str(), "r");
    if (!in)
        Die("cannot read the TIFF file");
    std::vector<unsigned char> strip(static_cast<size_t>(TIFFRawStripSize(in, 0)));
    if (TIFFReadRawStrip(in, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
        Die("cannot read the strip");

    Kx_Dict* params = new Kx_Dict(0);
    auto put = [params](const char* key, int value) {
        Kx_Object* number = new Kx_Numeric(int32_t{value});
        Kx_Dict::PutName(params, key, number);
        Kx_DropObject(number);
    };
    // K = -1 selects pure two-dimensional Group 4 coding in the CCITTFaxDecode parameters.
    put("K", -1);
    put("Columns", kWidth);
    put("Rows", kHeight);
    Kx_Object* flag = new Kx_Bool(1);
    Kx_Dict::PutName(params, "BlackIs1", flag);
    Kx_DropObject(flag);

    std::vector<unsigned char> ours(page.size()), theirs(page.size());
    // The large start value lets the first round's time always win the minimum.
    double oursTime = 1e9, theirsTime = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // This time includes setting up and dropping the filter and buffers and the copy out. The
        // libtiff time covers only its read call.
        auto start = std::chrono::steady_clock::now();
        Kx_Filter* filter = nullptr;
        Kx_Buffer* input = nullptr;
        Kx_Buffer* output = nullptr;
        if (Kx_NewFaxDec(&filter, params) || Kx_NewBufferWithData(&input, strip.data(), strip.size()) ||
            Kx_NewBuffer(&output, ours.size()))
            Die("cannot set up the filter");
        Kx_Error* status = Kx_RunFilter(filter, input, output);
        // The decode must finish with Kx_IoDone and yield exactly one page of bytes.
        if (status != Kx_IoDone || static_cast<size_t>(output->wp - output->rp) != ours.size())
            Die("the filter did not decode the page");
        std::copy(output->rp, output->wp, ours.begin());
        Kx_DropBuffer(input);
        Kx_DropBuffer(output);
        Kx_DropFilter(filter);
        oursTime = std::min(oursTime, Seconds(std::chrono::steady_clock::now() - start));

        start = std::chrono::steady_clock::now();
        if (TIFFReadEncodedStrip(in, 0, theirs.data(), static_cast<tmsize_t>(theirs.size())) < 0)
            Die("libtiff could not decode the strip");
        theirsTime = std::min(theirsTime, Seconds(std::chrono::steady_clock::now() - start));
    }
    TIFFClose(in);
    std::remove(path.c_str());
    Kx_DropObject(params);
    // Only the last round's output of each decoder is compared with the page.
    if (ours != page || theirs != page)
        Die("a decoder did not give the page back");

    const double megapixels = static_cast<double>(kWidth) * kHeight / 1e6;
    // The ratio is libtiff's time over ours, so above 1 means ours is faster. For example, 0.05 s
    // for ours against 0.10 s gives 2.00. Each round decodes 8.70 megapixels.
    std::printf("strip %zu bytes; ours %.1f Mpixel/s, libtiff %.1f Mpixel/s, ratio %.2f\n", strip.size(),
                megapixels / oursTime, megapixels / theirsTime, theirsTime / oursTime);
    return 0;
}
