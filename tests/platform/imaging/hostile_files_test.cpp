// Damaged and hostile files: truncated files fail, sizes that would need
// huge pictures are refused before anything is allocated, and damaged bytes
// never make the kit read or write outside its buffers (the sanitizers watch).
#include "imaging_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::CImageFile;
using namespace imagingtest;

// Little-endian writers, low byte first; Put32 writes the low half, then the high half.
void Put16(std::string& s, uint32_t v) { s += char(v & 255), s += char(v >> 8 & 255); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xffff), Put16(s, v >> 16); }
// Big-endian writers, high byte first, as PNG needs.
void Put16Big(std::string& s, uint32_t v) { s += char(v >> 8 & 255), s += char(v & 255); }
void Put32Big(std::string& s, uint32_t v) { Put16Big(s, v >> 16), Put16Big(s, v & 0xffff); }

// Loads from a memory copy of the bytes; only whether loading succeeded is reported.
bool Loads(const std::string& bytes) {
    CImageFile image;
    return image.LoadFromMemory(bytes.data(), bytes.size());
}

// A BMP file with a version 1 info header.
std::string Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::string& palette,
                const std::string& pixels, uint32_t colorsUsed = 0) {
    std::string s = "BM";
    // The file header is 14 bytes ("BM" and three 32-bit fields) and the info header 40, so the
    // palette starts at 54 and the pixels at 54 plus the palette size.
    Put32(s, 54 + palette.size() + pixels.size());
    Put32(s, 0);
    Put32(s, 54 + palette.size());
    Put32(s, 40);
    // Width and height are written as signed values, so a negative height passes through as its
    // two's complement.
    Put32(s, width);
    Put32(s, height);
    Put16(s, 1);
    Put16(s, bits);
    Put32(s, compression);
    // The stored pixel byte count is the length actually supplied, whatever width and height
    // claim, so cases can lie about the size.
    Put32(s, pixels.size());
    Put32(s, 2835);  // 72 dpi
    Put32(s, 2835);
    // A non-zero colorsUsed claims that many palette entries, whatever palette bytes follow.
    Put32(s, colorsUsed);
    Put32(s, 0);
    return s + palette + pixels;
}

// Bitwise CRC-32 as PNG stores after each chunk: started at all ones, one byte and eight shift
// steps at a time, inverted at the end.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffff;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    return ~crc;
}

// The signature and one IHDR chunk with a correct CRC over type and data, and nothing after it.
std::string PngHeader(uint32_t width, uint32_t height) {
    std::string ihdr = "IHDR";
    Put32Big(ihdr, width);
    Put32Big(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // 13 is the IHDR data length: width 4, height 4 and five single-byte fields.
    Put32Big(s, 13);
    s += ihdr;
    Put32Big(s, Crc32(ihdr));
    return s;
}

// A GIF whose logical screen is width x height, holding one 1 x 1 picture
// (index 0) at (left, top); `transparent` >= 0 adds a graphic control block.
std::string Gif(uint16_t width, uint16_t height, uint16_t left, uint16_t top, int transparent = -1) {
    std::string s = "GIF89a";
    Put16(s, width);
    Put16(s, height);
    s += std::string("\x80\x01\x00", 3);             // two-colour global palette, background index 1
    s += std::string("\xff\x00\x00\x00\x00\xff", 6);  // red, blue
    // The control block carries transparent as its index byte; with -1 no block is written.
    if (transparent >= 0) s += std::string("!\xf9\x04\x01\x00\x00", 6) + char(transparent) + std::string(1, '\0');
    s += ',';
    Put16(s, left);
    Put16(s, top);
    Put16(s, 1);
    Put16(s, 1);
    s += '\0';
    s += std::string("\x02\x02\x44\x01\x00;", 6);  // clear, 0, end of information
    return s;
}

// A grey TIFF of width x height with one strip of `data`.
std::string Tiff(uint32_t width, uint32_t height, const std::string& data) {
    // Every entry has a count of 1; a type 3 value fills the low two bytes of the four-byte field
    // and is padded with zero.
    struct Entry { uint16_t tag, type; uint32_t value; };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                             {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, uint32_t(data.size())}};
    std::string s("II*\0", 4);
    // The strip data sits right after the 8-byte header, hence the strip offset of 8 and the
    // directory at 8 plus the data size.
    Put32(s, 8 + data.size());
    s += data;
    Put16(s, std::size(entries));
    for (const Entry& e : entries) {
        Put16(s, e.tag);
        Put16(s, e.type);
        Put32(s, 1);
        if (e.type == 3) Put16(s, e.value), Put16(s, 0);
        else Put32(s, e.value);
    }
    // A next-directory offset of 0 ends the chain after the one directory.
    Put32(s, 0);
    return s;
}

TEST(HandMadeFiles, SmallValidFilesLoad) {
    // 2 x 2, 24 bits, top-down rows (negative height), each row padded to 8 bytes.
    const std::string rows("\x00\x00\xff" "\x00\xff\x00" "\0\0" "\xff\x00\x00" "\xff\xff\xff" "\0\0", 16);
    CImageFile bmp;
    const std::string file = Bmp(2, -2, 24, 0, "", rows);
    ASSERT_TRUE(bmp.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(bmp.GetXDpi(), 72);
    // The negative height marks top-down rows; after the flip, row 0 is the top row, so the file's
    // first row appears at y = 0.
    ASSERT_TRUE(bmp.FlipVertical());
    EXPECT_EQ(bmp.GetPixelColor(0, 0), (platform::RgbColor{255, 0, 0}));
    EXPECT_EQ(bmp.GetPixelColor(1, 0), (platform::RgbColor{0, 255, 0}));
    EXPECT_EQ(bmp.GetPixelColor(0, 1), (platform::RgbColor{0, 0, 255}));
    EXPECT_EQ(bmp.GetPixelColor(1, 1), (platform::RgbColor{255, 255, 255}));

    // A 1 x 1 picture at (1, 1) of a 3 x 2 screen: the rest shows the
    // transparent index when there is one, else the background.
    for (int transparent : {-1, 1}) {
        CImageFile gif;
        const std::string g = Gif(3, 2, 1, 1, transparent);
        ASSERT_TRUE(gif.LoadFromMemory(g.data(), g.size()));
        ASSERT_TRUE(gif.FlipVertical());
        EXPECT_EQ(gif.GetWidth(), 3);
        EXPECT_EQ(gif.GetHeight(), 2);
        EXPECT_EQ(gif.GetTransparentIndex(), transparent);
        EXPECT_EQ(gif.GetPixelIndex(1, 1), 0);
        EXPECT_EQ(gif.GetPixelColor(1, 1), (platform::RgbColor{255, 0, 0}));
        EXPECT_EQ(gif.GetPixelIndex(0, 0), 1);
        EXPECT_EQ(gif.GetPixelIndex(2, 1), 1);
    }

    // 4 x 2 run-length encoded 4-bit indices: a run on the bottom row, three
    // literal pixels on the top row; the pixel the data skips stays index 0.
    CImageFile rle4;
    // Compression 2 is 4-bit run-length coding; the 64 palette bytes are 16 four-byte entries, all
    // zero.
    const std::string r = Bmp(4, 2, 4, 2, std::string(64, '\0'),
                              std::string("\x04\x12\x00\x00" "\x00\x03\x34\x50" "\x00\x01", 10));
    ASSERT_TRUE(rle4.LoadFromMemory(r.data(), r.size()));
    EXPECT_EQ(rle4.GetBitsPerPixel(), 4);
    const int bottom[] = {1, 2, 1, 2}, top[] = {3, 4, 5, 0};
    for (int x = 0; x < 4; ++x) {
        // There is no flip here, so y = 0 is the bottom row, which the coded data fills first.
        EXPECT_EQ(rle4.GetPixelIndex(x, 0), bottom[x]) << x;
        EXPECT_EQ(rle4.GetPixelIndex(x, 1), top[x]) << x;
    }

    CImageFile tiff;
    const std::string t = Tiff(2, 1, std::string("\x10\xf0", 2));
    ASSERT_TRUE(tiff.LoadFromMemory(t.data(), t.size()));
    // The second 8-bit grey sample appears as the same value in all three channels.
    EXPECT_EQ(tiff.GetPixelColor(1, 0), (platform::RgbColor{0xf0, 0xf0, 0xf0}));
}

TEST(HostileFiles, SizesBeyondTheLimitsAreRefused) {
    // Four bytes of pixels, far too few for most sizes claimed, so a reader that trusted the
    // header would run past its buffer.
    const std::string pixel24("\1\2\3\0", 4);
    const std::string twoColours("\0\0\0\0\xff\xff\xff\0", 8);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"BMP 100000 x 100000", Bmp(100000, 100000, 24, 0, "", pixel24)},
        {"BMP over the pixel count", Bmp(65536, 1025, 24, 0, "", pixel24)},
        {"BMP negative width", Bmp(-5, 1, 24, 0, "", pixel24)},
        {"BMP height INT32_MIN", Bmp(1, INT32_MIN, 24, 0, "", pixel24)},
        {"BMP zero width", Bmp(0, 1, 24, 0, "", pixel24)},
        {"BMP rows beyond the data", Bmp(1000, 1000, 24, 0, "", pixel24)},
        {"BMP 7 bits", Bmp(1, 1, 7, 0, twoColours, pixel24)},
        {"BMP run-length 24 bits", Bmp(1, 1, 24, 1, "", pixel24)},
        {"BMP palette beyond the file", Bmp(1, 1, 8, 0, twoColours, pixel24, 200)},
        {"BMP run-length without an end", Bmp(4, 4, 8, 1, twoColours, std::string("\x04\x01\x00\x00", 4))},
        {"BMP header size beyond the file", [] {
             std::string s = Bmp(1, 1, 24, 0, "", std::string("\1\2\3\0", 4));
             // Offsets 14 and 15 are the low half of the info-header size field, which then claims
             // far more than the file holds.
             s[14] = '\xff', s[15] = '\xff';
             return s;
         }()},
        {"PNG 100000 x 100000", PngHeader(100000, 100000)},
        {"PNG 70000 x 1", PngHeader(70000, 1)},
        {"GIF screen 65535 x 65535", Gif(65535, 65535, 0, 0)},
        {"GIF screen 65535 x 1025", Gif(65535, 1025, 0, 0)},
        {"TIFF 60000 x 60000", Tiff(60000, 60000, "x")},
        {"TIFF strip beyond the file", [] {
             std::string s = Tiff(2, 1, "ab");
             // 8 header bytes, 2 data bytes, the 2-byte entry count and five 12-byte entries reach
             // the sixth entry; 8 more skip its tag, type and count, giving offset 80 for its
             // value.
             s.replace(8 + 2 + 2 + 5 * 12 + 8, 4, "\xff\xff\xff\x7f");  // StripOffsets, the sixth entry
             return s;
         }()},
        {"unknown content", "hello, world"},
        {"empty", ""},
    };
    // The last two cases check that detection refuses unknown and empty input.
    for (const auto& c : cases) EXPECT_FALSE(Loads(c.bytes)) << c.what;
}

TEST(HostileFiles, JpegClaimingAHugePictureIsRefused) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Convert(ColourPicture(), dir.file("a.jpg")));
    std::string bytes = testsupport::ReadFile(dir.file("a.jpg"));
    ASSERT_TRUE(Loads(bytes));
    // Finds the baseline frame marker; skipping the marker, the two-byte length and the precision
    // byte leaves sof + 5 to sof + 8 as the height and width.
    const auto sof = bytes.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    for (size_t i = sof + 5; i < sof + 9; ++i) bytes[i] = '\xff';  // 65535 x 65535
    EXPECT_FALSE(Loads(bytes));
}

// A real file made from the colour picture, with the same output prefix convention as FormatCase.
struct Made {
    const char* name;
    std::vector<std::string> options;
    const char* output;
};

const Made kMade[] = {
    {"gif", {"-colors", "16"}, "a.gif"},
    {"gif interlaced", {"-colors", "16", "-interlace", "GIF"}, "a.gif"},
    {"png", {}, "png24:a.png"},
    {"png interlaced", {"-interlace", "PNG"}, "png24:a.png"},
    {"png palette", {"-colors", "16"}, "png8:a.png"},
    {"jpeg", {}, "a.jpg"},
    {"jpeg progressive", {"-interlace", "JPEG"}, "a.jpg"},
    {"tiff", {}, "a.tif"},
    {"tiff lzw", {"-compress", "LZW"}, "a.tif"},
    {"bmp 4 bits", {"-colors", "16", "-type", "Palette"}, "bmp3:a.bmp"},
    {"bmp 8 bits run-length", {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, "bmp3:a.bmp"},
    {"bmp 24 bits", {"-type", "TrueColor"}, "bmp3:a.bmp"},
    {"bmp 32 bits", {"-type", "TrueColorAlpha"}, "bmp:a.bmp"},
};

// Makes the file with ImageMagick in dir and returns its bytes; each call rewrites a same-named
// file, which is read at once.
std::string MakeFile(const testsupport::TempDir& dir, const Made& m) {
    auto args = ColourPicture();
    args.insert(args.end(), m.options.begin(), m.options.end());
    const std::string output = m.output;
    const auto colon = output.find(':');
    const std::string file = dir.file(colon == std::string::npos ? output : output.substr(colon + 1));
    Convert(args, colon == std::string::npos ? file : output.substr(0, colon + 1) + file);
    return testsupport::ReadFile(file);
}

TEST(HostileFiles, TruncatedFilesFail) {
    testsupport::TempDir dir;
    for (const Made& m : kMade) {
        const std::string bytes = MakeFile(dir, m);
        ASSERT_TRUE(Loads(bytes)) << m.name;
        // Only cuts shorter than nine tenths of the file must fail: for 1000 bytes, lengths 0 to
        // 895 in steps of 5.
        for (size_t length = 0; length < bytes.size() * 9 / 10; length += 5)
            EXPECT_FALSE(Loads(bytes.substr(0, length))) << m.name << " cut to " << length << " bytes";
    }
}

TEST(HostileFiles, DamagedBytesAreSurvived) {
    testsupport::TempDir dir;
    // A fixed seed makes the damage the same on every run, so any failure can be repeated.
    uint32_t seed = 12345;
    // A linear congruential step; the value returned drops the low 8 bits, whose cycles are short.
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    for (const Made& m : kMade) {
        const std::string bytes = MakeFile(dir, m);
        for (int variant = 0; variant < 25; ++variant) {
            std::string damaged = bytes;
            // Four random positions get random bytes; a position may be hit twice.
            for (int n = 0; n < 4; ++n) damaged[next() % damaged.size()] = static_cast<char>(next());
            CImageFile image;
            // Refusing a damaged file is fine; only files that load are probed further.
            if (!image.LoadFromMemory(damaged.data(), damaged.size())) continue;
            // Whatever loaded answers every question inside its own bounds.
            image.FlipVertical();
            // The range -1 to height and -1 to width takes one coordinate outside on each side, so
            // every getter must cope with coordinates out of bounds; the results are thrown away
            // and the sanitizers judge.
            for (int y = -1; y <= image.GetHeight(); ++y)
                for (int x = -1; x <= image.GetWidth(); ++x)
                    (void)image.GetPixelColor(x, y), (void)image.GetPixelAlpha(x, y), (void)image.GetPixelIndex(x, y);
        }
    }
}

}  // namespace
