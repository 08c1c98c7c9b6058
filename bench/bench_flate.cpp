// Flate decoding speed: 50 MB of data inflated through a FlateDecode filter
// stream, against zlib's own inflate loop over the same compressed bytes in
// the same run. Prints both throughputs and their ratio (ours / zlib's; the
// target is 0.9 or more). Release build: scripts/build.sh release, then
// build/release/bench/bench_flate.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kx_filters.h"

namespace {

constexpr size_t kPlainSize = 50u << 20;
constexpr size_t kReadChunk = 64 << 10;  // what a caller asks for per read
constexpr int kRounds = 7;

void Die(const char* what)
{
    std::fprintf(stderr, "bench_flate: %s\n", what);
    std::exit(1);
}

// Page-content-like text with some incompressible stretches, as PDF streams
// hold.
std::string MakePlain()
{
    static const char* const words[] = {"q ", "Q ", "BT ", "ET ", "/F1 12 Tf ", "(Lumetra) Tj ", "1 0 0 1 72 720 cm ",
                                        "0.5 g ", "re f ", "Do\n"};
    std::mt19937 random(1);
    std::string plain;
    plain.reserve(kPlainSize);
    while (plain.size() < kPlainSize) {
        if (random() % 64 == 0) {  // now and then an image-like stretch
            for (int i = 0; i < 256; ++i)
                plain.push_back(static_cast<char>(random()));
        } else {
            plain += words[random() % 10];
            plain += std::to_string(random() % 1000);
            plain.push_back(' ');
        }
    }
    plain.resize(kPlainSize);
    return plain;
}

std::string Compress(const std::string& plain)
{
    uLongf size = compressBound(plain.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                  plain.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        Die("compress2 failed");
    packed.resize(size);
    return packed;
}

// zlib's own loop: the whole input at once, the output in read-sized pieces.
size_t InflateWithZlib(const Kx_Buffer* packed, std::vector<unsigned char>& chunk, uLong* check)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        Die("inflateInit failed");
    stream.next_in = packed->base;
    stream.avail_in = static_cast<uInt>(packed->wp - packed->base);
    size_t total = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = chunk.size() - stream.avail_out;
        *check = adler32(*check, chunk.data(), static_cast<uInt>(produced));
        total += produced;
    }
    if (result != Z_STREAM_END)
        Die("inflate failed");
    inflateEnd(&stream);
    return total;
}

// The engine's way: a read stream through a FlateDecode filter over a buffer
// stream on the same bytes.
size_t InflateWithFilter(const Kx_Buffer* packed, std::vector<unsigned char>& chunk, uLong* check)
{
    Kx_Stream* raw = nullptr;
    Kx_Filter* flate = nullptr;
    Kx_Stream* decoded = nullptr;
    if (Kx_OpenBuffer(&raw, const_cast<Kx_Buffer*>(packed), Kx_ModeRead) || Kx_NewFlateDec(&flate, nullptr) ||
        Kx_OpenFilter(&decoded, flate, raw, Kx_ModeRead))
        Die("cannot open the filter stream");
    Kx_DropFilter(flate);
    Kx_DropStream(raw);
    size_t total = 0;
    for (;;) {
        const int n = Kx_Read(decoded, chunk.data(), static_cast<int>(chunk.size()));
        if (n < 0)
            Die("read failed");
        if (n == 0)
            break;
        *check = adler32(*check, chunk.data(), static_cast<uInt>(n));
        total += static_cast<size_t>(n);
    }
    Kx_DropStream(decoded);
    return total;
}

using InflateFn = size_t (*)(const Kx_Buffer*, std::vector<unsigned char>&, uLong*);

double Seconds(InflateFn inflateOnce, const Kx_Buffer* packed, uLong expected, std::vector<unsigned char>& chunk)
{
    uLong check = adler32(0, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    const size_t total = inflateOnce(packed, chunk, &check);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (total != kPlainSize || check != expected)
        Die("decoded data differs");
    return took.count();
}

}  // namespace

int main()
{
    const std::string plain = MakePlain();
    const std::string compressed = Compress(plain);
    // The compressed bytes live in one engine buffer that both sides read.
    Kx_Buffer* packed = nullptr;
    if (Kx_NewBufferWithData(&packed, compressed.data(), compressed.size()))
        Die("no memory");
    const uLong expected = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(plain.data()),
                                   static_cast<uInt>(plain.size()));
    // Rounds alternate between the two, so that both see the same machine.
    std::vector<unsigned char> chunk(kReadChunk);
    double zlibSeconds = 1e9;
    double filterSeconds = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        zlibSeconds = std::min(zlibSeconds, Seconds(InflateWithZlib, packed, expected, chunk));
        filterSeconds = std::min(filterSeconds, Seconds(InflateWithFilter, packed, expected, chunk));
    }
    const double mb = kPlainSize / 1e6;
    std::printf("flate decode: %.1f MB from %.1f MB compressed, best of %d\n", mb, compressed.size() / 1e6, kRounds);
    std::printf("  zlib inflate loop:   %8.1f MB/s\n", mb / zlibSeconds);
    std::printf("  FlateDecode stream:  %8.1f MB/s\n", mb / filterSeconds);
    std::printf("  ratio (stream/zlib): %8.3f   (target >= 0.9)\n", zlibSeconds / filterSeconds);
    Kx_DropBuffer(packed);
    return 0;
}
