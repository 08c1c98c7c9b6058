// GIF files through giflib: the first picture, placed on the logical screen,
// with its palette and the transparent index of its graphic control block.
#include "imaging_internal.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::imaging {
namespace {

int ReadMemory(GifFileType* gif, GifByteType* out, int wanted) {
    if (wanted <= 0) return 0;
    return static_cast<int>(static_cast<MemoryInput*>(gif->UserData)->Read(out, static_cast<size_t>(wanted)));
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The transparent index of a graphic control extension, or -1.
int TransparentIndexOf(const GifByteType* block) {
    GraphicsControlBlock control;
    if (!block || block[0] < 4 || DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) return -1;
    return control.TransparentColor;  // NO_TRANSPARENT_COLOR is -1
}

// Skips the rest of an extension; returns the transparent index it names
// when it is a graphic control extension, else `transparent` unchanged.
bool ReadExtension(GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE) transparent = TransparentIndexOf(block);
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// Reads the current image's rows (interlaced or not) onto the picture.
bool ReadFrame(GifFileType* gif, Picture& p) {
    const GifImageDesc& frame = gif->Image;
    if (!SizeAllowed(frame.Width, frame.Height) || frame.Left < 0 || frame.Top < 0) return false;
    std::vector<GifPixelType> line(frame.Width);
    auto readRow = [&](int row) {
        if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return false;
        const int y = frame.Top + row;
        if (y >= p.height) return true;
        uint8_t* dst = p.Row(y);
        for (int x = 0; x < frame.Width && frame.Left + x < p.width; ++x) dst[frame.Left + x] = line[x];
        return true;
    };
    if (frame.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = kStart[pass]; row < frame.Height; row += kStep[pass])
                if (!readRow(row)) return false;
    } else {
        for (int row = 0; row < frame.Height; ++row)
            if (!readRow(row)) return false;
    }
    return true;
}

}  // namespace

bool ReadGif(const uint8_t* data, size_t size, Picture& p) {
    MemoryInput input{data, size};
    int error = 0;
    GifHandle gif(DGifOpen(&input, ReadMemory, &error));
    if (!gif) return false;
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return false;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), transparent)) return false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) return false;  // ended before any picture
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return false;
        break;
    }
    const GifImageDesc& frame = gif->Image;
    const int width = gif->SWidth > 0 ? gif->SWidth : frame.Width;
    const int height = gif->SHeight > 0 ? gif->SHeight : frame.Height;
    if (!p.Allocate(width, height, true, false)) return false;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (map && map->ColorCount > 0 && map->ColorCount <= 256 && map->Colors) {
        p.palette.resize(map->ColorCount);
        for (int i = 0; i < map->ColorCount; ++i)
            p.palette[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    } else {
        p.palette = GreyPalette(8);
    }
    p.bitsPerPixel = PaletteBits(p.palette.size());
    p.transparentIndex = transparent;
    // What the first picture does not cover shows the background.
    const int background = transparent >= 0 ? transparent : gif->SBackGroundColor;
    std::fill(p.pixels.begin(), p.pixels.end(), static_cast<uint8_t>(background));
    return ReadFrame(gif.get(), p);
}

}  // namespace platform::imaging
