// RC4: the stream cipher of the standard security handler, revisions 2 and 3.
#include "kx_crypt.h"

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

void Kx_RC4Crypt(Kx_RC4Context* context, void* destination, const void* source, size_t length)
{
    auto* out = static_cast<unsigned char*>(destination);
    const auto* in = static_cast<const unsigned char*>(source);
    unsigned char* S = context->S;
    uint32_t i = context->i;
    uint32_t j = context->j;
    for (size_t k = 0; k < length; ++k) {
        i = (i + 1) & 255;
        const unsigned char si = S[i];
        j = (j + si) & 255;
        const unsigned char sj = S[j];
        S[i] = sj;
        S[j] = si;
        out[k] = static_cast<unsigned char>(in[k] ^ S[(si + sj) & 255]);
    }
    context->i = i;
    context->j = j;
}
