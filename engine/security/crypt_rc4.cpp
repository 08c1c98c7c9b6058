// RC4: the stream cipher of the standard security handler, revisions 2 and 3.
#include "kx_crypt.h"

#include <bit>
#include <cstdint>
#include <cstring>

void Kx_RC4Init(Kx_RC4Context* context, const void* key, size_t length)
{
    static const unsigned char kZero = 0;
    const auto* bytes = static_cast<const unsigned char*>(key);
    if (length == 0) {  // no key schedule exists for an empty key; use one zero byte
        bytes = &kZero;
        length = 1;
    }
    if (length > 256)
        length = 256;

    for (int k = 0; k < 256; ++k)
        context->S[k] = static_cast<unsigned char>(k);
    unsigned j = 0;
    size_t keyIndex = 0;
    for (int k = 0; k < 256; ++k) {
        const unsigned char swap = context->S[k];
        j = (j + swap + bytes[keyIndex]) & 255;
        context->S[k] = context->S[j];
        context->S[j] = swap;
        if (++keyIndex == length)
            keyIndex = 0;
    }
    context->i = 0;
    context->j = 0;
}

namespace {

// One step of the generator: moves i and j on, swaps S[i] and S[j], and
// answers the next key stream byte.
inline unsigned NextKeyByte(unsigned char* S, uint32_t& i, uint32_t& j)
{
    i = (i + 1) & 255;
    const unsigned si = S[i];
    j = (j + si) & 255;
    const unsigned sj = S[j];
    S[i] = static_cast<unsigned char>(sj);
    S[j] = static_cast<unsigned char>(si);
    return S[(si + sj) & 255];
}

}  // namespace

void Kx_RC4Crypt(Kx_RC4Context* context, void* destination, const void* source, size_t length)
{
    auto* out = static_cast<unsigned char*>(destination);
    const auto* in = static_cast<const unsigned char*>(source);
    unsigned char* S = context->S;
    uint32_t i = context->i;
    uint32_t j = context->j;
    size_t k = 0;
    // Eight key bytes are gathered into one word and applied with a single
    // load, XOR and store: the per-byte loads and stores of the data were a
    // good part of the cost, since each generator step waits on the last.
    for (; k + 8 <= length; k += 8) {
        uint64_t key = NextKeyByte(S, i, j);
        key |= uint64_t(NextKeyByte(S, i, j)) << 8;
        key |= uint64_t(NextKeyByte(S, i, j)) << 16;
        key |= uint64_t(NextKeyByte(S, i, j)) << 24;
        key |= uint64_t(NextKeyByte(S, i, j)) << 32;
        key |= uint64_t(NextKeyByte(S, i, j)) << 40;
        key |= uint64_t(NextKeyByte(S, i, j)) << 48;
        key |= uint64_t(NextKeyByte(S, i, j)) << 56;
        uint64_t word;
        std::memcpy(&word, in + k, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            key = __builtin_bswap64(key);
        word ^= key;
        std::memcpy(out + k, &word, sizeof word);
    }
    for (; k < length; ++k)
        out[k] = static_cast<unsigned char>(in[k] ^ NextKeyByte(S, i, j));
    context->i = i;
    context->j = j;
}
