// DCTDecode over arbitrary bytes, and over real JPEG data that libjpeg made of
// the fuzzer's bytes (grey, RGB or CMYK; baseline or progressive; with or
// without restart markers), then damaged or cut short. /ColorTransform is
// absent, 0 or 1.
#include <cstdio>

#include <jpeglib.h>

#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

namespace {

// The pixels as a JPEG file of the given width (the height follows from the
// byte count); empty when there are no pixels.
std::string CompressJpeg(const std::string& pixels, int components, int width, bool progressive, int restart,
                         int quality)
{
    const size_t rowBytes = size_t(width) * components;
    const size_t height = pixels.size() / rowBytes;
    if (height == 0)
        return {};
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.restart_interval = static_cast<unsigned>(restart);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(pixels.data())) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// True when some start-of-frame marker in the data declares more than about
// four million pixels: libjpeg would spend seconds on the blocks of such an
// image however few bytes describe them, which tells nothing new here.
bool DeclaresHugeFrame(const std::string& bytes)
{
    for (size_t i = 0; i + 9 <= bytes.size(); i++) {
        const int marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 ||
            marker == 0xC8 || marker == 0xCC)
            continue;
        auto word = [&](size_t at) {
            return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
        };
        if (int64_t{word(i + 5)} * word(i + 7) > (1 << 22))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int mode = input.Byte();
    const int shape = input.Byte();
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    const int where = input.Byte() << 8 | input.Byte();
    std::string bytes = input.Rest();
    if (bytes.size() > 1 << 16)
        return 0;
    if (mode & 4) {
        static const int kComponents[] = {1, 3, 4, 3};
        const int components = kComponents[(mode >> 3) & 3];
        bytes = CompressJpeg(bytes, components, 1 + shape % 48, mode & 32, (shape >> 6) & 1, 10 + where % 90);
        DamageAndCut(bytes, mode & 64, mode & 128, where, shape);
    }
    if (DeclaresHugeFrame(bytes))
        return 0;
    Params params;
    if (mode & 3)
        params.Int("ColorTransform", (mode & 3) - 1);
    // libjpeg's warnings go to the standard error stream: keep the log quiet.
    RunBothWays(MakerOf(Kx_NewDCTDec, (mode & 3) ? params.dict() : nullptr), bytes, smallIn, smallOut);
    return 0;
}
