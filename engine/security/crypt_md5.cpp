// MD5 message digest (RFC 1321): the key derivation hash of the standard
// security handler.
#include <cstring>

#include "kx_crypt.h"

namespace {

// Per-round shift amounts.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The sine table: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Callers pass kShift values, 4 to 23, so neither shift reaches 32 bits.
uint32_t RotateLeft(uint32_t value, int count)
{
    return (value << count) | (value >> (32 - count));
}

// Takes the least significant byte first on any host: bytes 01 02 03 04 give 0x04030201.
uint32_t LoadLittleEndian(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian(unsigned char* bytes, uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

// Bytes waiting in the block: the bit count's byte position modulo 64.
size_t Buffered(const Kx_MD5Context* context)
{
    // count[0] holds the low bits of the bit count; after 100 bytes (800 bits), 800 >> 3 = 100 and
    // 100 & 63 = 36 bytes wait.
    return (context->count[0] >> 3) & 63;
}

void AddBits(Kx_MD5Context* context, size_t length)
{
    // Joining the two words lets a carry out of count[0] reach count[1].
    const uint64_t bits = (uint64_t{context->count[1]} << 32 | context->count[0]) + uint64_t{length} * 8;
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);
}

}  // namespace

// Zeroed counts make Buffered answer 0 for the first Update.
void Kx_MD5Init(Kx_MD5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = 0;
    context->count[1] = 0;
    std::memset(context->block, 0, sizeof context->block);
}

// Mixes one 64-byte block into the state in 64 steps, four rounds of 16, each round with its own
// function, word order and shifts.
void Kx_MD5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = LoadLittleEndian(block + 4 * k);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t f;
        int word;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Round 2 visits words 1, 6, 11, ...: step 16 gives 81 & 15 = 1.
            word = (5 * step + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            word = (3 * step + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            word = (7 * step) & 15;
            break;
        }
        const uint32_t rotated = RotateLeft(a + f + kSine[step] + x[word], kShift[round][step & 3]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // Adding to the previous state rather than replacing it chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Kx_MD5Update(Kx_MD5Context* context, const void* bytes, size_t length)
{
    const auto* input = static_cast<const unsigned char*>(bytes);
    // Read before AddBits, which would already count this input.
    size_t held = Buffered(context);
    AddBits(context, length);

    // A partly filled block is topped up first; input too short to fill it just stays buffered.
    if (held != 0) {
        const size_t take = length < 64 - held ? length : 64 - held;
        std::memcpy(context->block + held, input, take);
        input += take;
        length -= take;
        held += take;
        if (held < 64)
            return;
        Kx_MD5Transform(context->state, context->block);
    }
    // Whole blocks are hashed straight from the input, without copying.
    for (; length >= 64; input += 64, length -= 64)
        Kx_MD5Transform(context->state, input);
    // held is zero here, so the tail goes to the front of the block.
    if (length != 0)
        std::memcpy(context->block, input, length);
}

void Kx_MD5Final(Kx_MD5Context* context, unsigned char digest[16])
{
    unsigned char lengthBytes[8];
    // Captured before padding, since padding goes through Update and raises the count.
    StoreLittleEndian(lengthBytes, context->count[0]);
    StoreLittleEndian(lengthBytes + 4, context->count[1]);

    // A 1 bit, zeros up to 56 bytes modulo 64, then the bit count.
    static const unsigned char kPadding[64] = {0x80};
    const size_t held = Buffered(context);
    // Leaves 56 bytes waiting: with 36 held it adds 20, with 60 held it adds 60 (120 is 56 past a
    // block); the 8 length bytes then fill the block and Update hashes it.
    Kx_MD5Update(context, kPadding, held < 56 ? 56 - held : 120 - held);
    Kx_MD5Update(context, lengthBytes, 8);

    for (int k = 0; k < 4; ++k)
        StoreLittleEndian(digest + 4 * k, context->state[k]);
    // Clears state, count and buffered input; the context needs Kx_MD5Init before it is used
    // again.
    std::memset(context, 0, sizeof *context);
}
