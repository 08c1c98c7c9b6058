// The RC4 filter: decrypts (or encrypts, the same operation) stream data of
// an encrypted document, byte for byte, straight from input to output.
#include <algorithm>

#include "kx_crypt.h"

namespace {

struct RC4Filter {
    Kx_Filter header;
    Kx_RC4Context rc4;
};

}  // namespace

Kx_Error* Kx_NewRC4Filter(Kx_Filter** out, const unsigned char* key, int length)
{
    RC4Filter* filter = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&filter, Kx_ProcessRC4, nullptr)) {
        *out = nullptr;
        return error;
    }
    Kx_RC4Init(&filter->rc4, key, static_cast<size_t>(std::max(length, 0)));
    *out = &filter->header;
    return nullptr;
}

namespace {

// The key of object (number, generation) into key[]; answers how many of its
// bytes RC4 uses.
int ObjectKeyBytes(const Kx_Crypt* crypt, int number, int generation, unsigned char key[Kx_CryptKeySize])
{
    Kx_ObjectKey(crypt, number, generation, key);
    return std::clamp(static_cast<int>(crypt->objectKeyLength), 1, static_cast<int>(Kx_CryptKeySize));
}

}  // namespace

Kx_Error* Kx_NewCryptFilter(Kx_Filter** out, const Kx_Crypt* crypt, int number, int generation)
{
    unsigned char key[Kx_CryptKeySize];
    const int used = ObjectKeyBytes(crypt, number, generation, key);
    return Kx_NewRC4Filter(out, key, used);
}

void Kx_InitObjectRC4(Kx_RC4Context* context, const Kx_Crypt* crypt, int number, int generation)
{
    unsigned char key[Kx_CryptKeySize];
    const int used = ObjectKeyBytes(crypt, number, generation, key);
    Kx_RC4Init(context, key, static_cast<size_t>(used));
}

Kx_Error* Kx_ProcessRC4(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* rc4 = reinterpret_cast<RC4Filter*>(filter);
    for (;;) {
        if (in->rp == in->wp)
            return in->eof ? Kx_IoDone : Kx_IoNeedIn;
        if (out->wp == out->ep)
            return Kx_IoNeedOut;
        const size_t count = static_cast<size_t>(std::min(in->wp - in->rp, out->ep - out->wp));
        Kx_RC4Crypt(&rc4->rc4, out->wp, in->rp, count);
        in->rp += count;
        out->wp += count;
    }
}
