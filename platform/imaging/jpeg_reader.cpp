// JPEG files through libjpeg: grey pictures with a grey palette, colour
// pictures as RGB, CMYK pictures turned into RGB. Data that ends early fails
// rather than giving a picture filled out with grey.
#include "imaging_internal.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cmath>

namespace platform::imaging {
namespace {

constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;
constexpr int kMaxScans = 1000;  // progressive files with endless scans are refused

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are silent, except that running out of data is an error.
void Message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) Fail(cinfo);
}

void Silent(j_common_ptr) {}

void CountScans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        Fail(cinfo);
}

class Decompressor {
public:
    Decompressor() {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = Fail;
        errors.base.emit_message = Message;
        errors.base.output_message = Silent;
        progress.progress_monitor = CountScans;
    }
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
};

int DpiOf(int unit, int density) {
    if (density <= 0) return 0;
    if (unit == 1) return density;
    if (unit == 2) return static_cast<int>(std::lround(density * 2.54));
    return 0;
}

// One CMYK sample row to RGB. Adobe's files store the inks inverted.
void CmykToRgb(const uint8_t* src, int width, bool inverted, uint8_t* dst) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        const int k = inverted ? src[3] : 255 - src[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? src[c] : 255 - src[c];
            dst[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
    }
}

// The decoding proper; may longjmp, so it creates no objects with
// destructors (the row buffer belongs to the caller).
bool Decode(Decompressor& d, const uint8_t* data, size_t size, Picture& p, std::vector<uint8_t>& cmykRow) {
    j_decompress_ptr cinfo = &d.cinfo;
    jpeg_create_decompress(cinfo);
    d.created = true;
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    cinfo->progress = &d.progress;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (!SizeAllowed(cinfo->image_width, cinfo->image_height)) return false;
    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    p.xDpi = DpiOf(cinfo->density_unit, cinfo->X_density);
    p.yDpi = DpiOf(cinfo->density_unit, cinfo->Y_density);
    jpeg_start_decompress(cinfo);
    const int components = grey ? 1 : cmyk ? 4 : 3;
    if (cinfo->output_components != components) return false;
    if (!p.Allocate(cinfo->output_width, cinfo->output_height, grey, false)) return false;
    if (grey) p.palette = GreyPalette(8);
    p.bitsPerPixel = grey ? 8 : 24;
    if (cmyk) cmykRow.resize(static_cast<size_t>(p.width) * 4);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = static_cast<int>(cinfo->output_scanline);
        JSAMPROW row = cmyk ? cmykRow.data() : p.Row(y);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (cmyk) CmykToRgb(cmykRow.data(), p.width, cinfo->saw_Adobe_marker, p.Row(y));
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

bool ReadJpeg(const uint8_t* data, size_t size, Picture& p) {
    Decompressor d;
    std::vector<uint8_t> cmykRow;
    if (setjmp(d.errors.jump)) return false;
    return Decode(d, data, size, p, cmykRow);
}

}  // namespace platform::imaging
