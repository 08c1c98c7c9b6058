// BMP files, read by hand: the core (OS/2) and Windows info headers up to
// version 5; 1, 4 and 8 bits with a palette (uncompressed or run-length
// encoded), 16, 24 and 32 bits with or without bit-field masks.
#include "imaging_internal.h"

#include <algorithm>
#include <bit>

namespace platform::imaging {
namespace {

constexpr size_t kFileHeaderBytes = 14;
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

uint32_t U16(const uint8_t* p) { return p[0] | p[1] << 8; }
// Little-endian reads. The top byte is widened to unsigned before the 24-bit shift, so a set high
// bit does not land in the sign of an int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Fields gathered from the file and info headers. paletteAt and pixelsAt are byte offsets from the
// start of the file.
struct Header {
    int64_t width = 0;
    int64_t height = 0;      // positive; topDown tells the row order
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    uint32_t colorsUsed = 0;
    int32_t xPelsPerMetre = 0;
    int32_t yPelsPerMetre = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    size_t paletteAt = 0;
    size_t paletteEntryBytes = 4;
    size_t pixelsAt = 0;
};

// Needs the 14-byte file header plus at least 12 info bytes. pixelsAt comes from the file header,
// and the info header's size, read at offset 14, selects its layout.
bool ReadHeader(const uint8_t* d, size_t n, Header& h) {
    if (n < kFileHeaderBytes + 12) return false;
    h.pixelsAt = U32(d + 10);
    const uint32_t infoBytes = U32(d + 14);
    const uint8_t* info = d + kFileHeaderBytes;
    // The 12-byte core header has 16-bit width and height, no sign for row order (so rows are
    // bottom-up), and 3-byte palette entries directly after it.
    if (infoBytes == 12) {
        h.width = U16(info + 4);
        h.height = U16(info + 6);
        h.bits = U16(info + 10);
        h.paletteEntryBytes = 3;
        h.paletteAt = kFileHeaderBytes + 12;
    } else {
        // Requiring at least 40 bytes, all inside the data, keeps every fixed field read below
        // within bounds.
        if (infoBytes < 40 || infoBytes > n - kFileHeaderBytes) return false;
        h.width = static_cast<int32_t>(U32(info + 4));
        const int32_t height = static_cast<int32_t>(U32(info + 8));
        h.topDown = height < 0;
        // A negative height means top-down rows: -5 gives height 5 with topDown set. The negation
        // is done in int64_t, so the most negative int32 value stays representable.
        h.height = h.topDown ? -static_cast<int64_t>(height) : height;
        h.bits = U16(info + 14);
        h.compression = U32(info + 16);
        h.xPelsPerMetre = static_cast<int32_t>(U32(info + 24));
        h.yPelsPerMetre = static_cast<int32_t>(U32(info + 28));
        h.colorsUsed = U32(info + 32);
        // Headers of versions 2 to 5 hold the masks; other sizes (an OS/2
        // header of 64 bytes) hold other fields there.
        const size_t masksAt = kFileHeaderBytes + 40;
        // A 52-byte header holds three masks (red, green, blue). A 56-byte header, or one of 108
        // bytes or more, also holds alpha. Other sizes hold none unless the 40-byte case below
        // applies.
        size_t maskCount = infoBytes == 52 ? 3 : infoBytes == 56 || infoBytes >= 108 ? 4 : 0;
        size_t after = kFileHeaderBytes + infoBytes;
        if (infoBytes == 40 && (h.compression == kBitFields || h.compression == kAlphaBitFields)) {
            // The masks follow a version 1 header.
            maskCount = h.compression == kAlphaBitFields ? 4 : 3;
            // Here the masks sit between the header and the palette, so the palette starts 12 or
            // 16 bytes later.
            after += maskCount * 4;
        }
        if (masksAt + maskCount * 4 > n) return false;
        for (size_t i = 0; i < maskCount; ++i) h.masks[i] = U32(d + masksAt + i * 4);
        h.paletteAt = after;
    }
    // Only the palette start is checked here. The palette length and the pixel area are checked by
    // the readers that use them.
    return h.paletteAt <= n;
}

// One bit-field channel: where it sits and how to widen it to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;
    // shift counts the mask's trailing zero bits, and max is the mask shifted down: 0x7c00 gives
    // shift 10 and max 31.
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = static_cast<uint64_t>(m) >> shift;
    }
    uint8_t Of(uint32_t pixel) const {
        if (!mask) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        // Scales the field to 0..255 with rounding: a 5-bit value of 16 gives (16*255+15)/31 =
        // 132.
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

bool ReadPalette(const uint8_t* d, size_t n, const Header& h, Picture& p) {
    const uint32_t most = 1u << h.bits;
    // A colorsUsed of 0, or one above 2^bits, means the full 2^bits entries, so 4 bits with
    // colorsUsed 0 gives 16 entries.
    const uint32_t entries = h.colorsUsed == 0 || h.colorsUsed > most ? most : h.colorsUsed;
    // The check divides instead of multiplying, so it cannot overflow. Every entry must fit
    // between paletteAt and the end of the data.
    if (entries > (n - h.paletteAt) / h.paletteEntryBytes) return false;
    p.palette.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = d + h.paletteAt + i * h.paletteEntryBytes;
        // Entries are stored blue, green, red, so they are reversed here. A fourth byte, when
        // present, is skipped by the entry size.
        p.palette[i] = {e[2], e[1], e[0]};
    }
    return true;
}

bool ReadUncompressed(const uint8_t* d, size_t n, const Header& h, Picture& p) {
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes.
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    // The whole pixel area (stride times height) must lie inside the data before any row is read,
    // so the loops below need no further bounds checks.
    if (h.pixelsAt > n || stride * static_cast<uint64_t>(h.height) > n - h.pixelsAt) return false;
    Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    const int w = p.width;
    for (int fileRow = 0; fileRow < p.height; ++fileRow) {
        const uint8_t* src = d + h.pixelsAt + stride * fileRow;
        // Bottom-up files store the bottom row first, so file row 0 of a 10-row picture becomes
        // row 9 from the top.
        const int fromTop = h.topDown ? fileRow : p.height - 1 - fileRow;
        uint8_t* dst = p.Row(fromTop);
        uint8_t* dstAlpha = p.alpha.empty() ? nullptr : p.AlphaRow(fromTop);
        for (int x = 0; x < w; ++x) {
            switch (h.bits) {
                // 1-bit pixels take the most significant bit first, and 4-bit pixels take the high
                // nibble first.
                case 1: dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
                case 4: dst[x] = (src[x >> 1] >> (x & 1 ? 0 : 4)) & 15; break;
                case 8: dst[x] = src[x]; break;
                case 24:
                    // The file stores blue, green, red, while the picture holds R, G, B.
                    dst[3 * x] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x];
                    break;
                default: {  // 16 or 32 bits through the masks
                    const uint32_t v = h.bits == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
                    dst[3 * x] = red.Of(v);
                    dst[3 * x + 1] = green.Of(v);
                    dst[3 * x + 2] = blue.Of(v);
                    if (dstAlpha) dstAlpha[x] = alpha.Of(v);
                }
            }
        }
    }
    return true;
}

// Run-length encoded 8- or 4-bit pixels (rows bottom-up). Pixels the data
// skips keep index 0. Data that ends before the end-of-picture mark (or the
// last row) fails.
bool ReadRunLength(const uint8_t* d, size_t n, const Header& h, Picture& p) {
    // Only bottom-up run-length data is read; a top-down header fails.
    if (h.pixelsAt > n || h.topDown) return false;
    const uint8_t* at = d + h.pixelsAt;
    const uint8_t* end = d + n;
    const bool four = h.compression == kRle4;
    int64_t x = 0, row = 0;  // row counted from the bottom
    auto put = [&](uint8_t index) {
        // Pixels past the right edge or above the top row advance x but are dropped, so a run or
        // delta that overruns never writes outside the picture.
        if (x < p.width && row < p.height) p.Row(p.height - 1 - static_cast<int>(row))[x] = index;
        ++x;
    };
    while (row < p.height) {
        if (end - at < 2) return false;
        const uint8_t count = at[0], value = at[1];
        at += 2;
        if (count > 0) {
            // A run repeats `value` count times. In 4-bit data it alternates the high and low
            // nibbles: count 3 with value 0x12 gives 1, 2, 1.
            for (int i = 0; i < count; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            // End of line: back to the left edge, one row up.
            x = 0;
            ++row;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (end - at < 2) return false;
            x += at[0];
            row += at[1];
            at += 2;
        } else {
            // An absolute run of `value` pixels takes value bytes at 8 bits, or half of that
            // rounded up at 4 bits, padded to an even count: 5 pixels at 4 bits take 3 bytes,
            // padded to 4.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (static_cast<size_t>(end - at) < bytes) return false;
            for (int i = 0; i < value; ++i) put(four ? (i & 1 ? at[i / 2] & 15 : at[i / 2] >> 4) : at[i]);
            // The padding byte may be missing at the very end, so the step is clamped to keep `at`
            // from passing `end`.
            at += std::min(padded, static_cast<size_t>(end - at));
        }
    }
    // Reaching the last row without the end-of-picture mark also succeeds.
    return true;
}

}  // namespace

bool ReadBmp(const uint8_t* d, size_t n, Picture& p) {
    Header h;
    if (!ReadHeader(d, n, h)) return false;
    const bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
    const bool runLength = h.compression == kRle8 || h.compression == kRle4;
    // RLE8 is accepted only with 8 bits, and RLE4 only with 4 bits.
    if (runLength && h.bits != (h.compression == kRle8 ? 8u : 4u)) return false;
    if (!palette) {
        if (h.bits != 16 && h.bits != 24 && h.bits != 32) return false;
        const bool masked = h.compression == kBitFields || h.compression == kAlphaBitFields;
        // Direct colour accepts only uncompressed data, or bit fields at 16 or 32 bits.
        if (h.compression != kRgb && !(masked && h.bits != 24)) return false;
        if (!masked) {
            // The default masks are 5-5-5 for 16 bits and 8-8-8 for 32 bits, with no alpha. At 24
            // bits the masks go unused, because bytes are copied directly.
            h.masks[0] = h.bits == 16 ? 0x7c00 : 0xff0000;
            h.masks[1] = h.bits == 16 ? 0x03e0 : 0x00ff00;
            h.masks[2] = h.bits == 16 ? 0x001f : 0x0000ff;
            h.masks[3] = 0;
        }
    } else if (h.compression != kRgb && !runLength) {
        return false;
    }
    // An alpha plane exists only when 16- or 32-bit pixels have a non-zero alpha mask.
    const bool alpha = !palette && h.bits != 24 && h.masks[3] != 0;
    if (!p.Allocate(h.width, h.height, palette, alpha)) return false;
    // Direct colour is always held as 24-bit RGB, whatever the file's depth.
    p.bitsPerPixel = palette ? static_cast<int>(h.bits) : 24;
    p.xDpi = DpiFromDotsPerMetre(h.xPelsPerMetre);
    p.yDpi = DpiFromDotsPerMetre(h.yPelsPerMetre);
    if (palette && !ReadPalette(d, n, h, p)) return false;
    return runLength ? ReadRunLength(d, n, h, p) : ReadUncompressed(d, n, h, p);
}

}  // namespace platform::imaging
