// ASCII85Decode: groups of five base-85 digits ('!' to 'u') make four bytes,
// 'z' stands for four zero bytes, white space is ignored and "~>" ends the
// data, where a short last group of n digits makes n - 1 bytes.
#include "kx_filters.h"

namespace {

struct A85Decoder : Kx_Filter {
    uint32_t value;  // the digits of the current group so far, modulo 2^32
    int count;       // digits read in the current group, 0..4
};

void PutBytes(Kx_Buffer* out, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        *out->wp++ = static_cast<uint8_t>(value >> (24 - 8 * i));
}

size_t Room(const Kx_Buffer* out)
{
    return static_cast<size_t>(out->ep - out->wp);
}

// The end of the data with the group read so far. Answers Kx_IoNeedOut
// (changing nothing) when the output lacks room for the last bytes.
Kx_Error* Finish(A85Decoder* a85, Kx_Buffer* out)
{
    const int n = a85->count;
    if (n == 1)
        return Kx_NewError("ioerror: partial final byte in A85Dec");
    if (n > 0 && Room(out) < static_cast<size_t>(n - 1))
        return Kx_IoNeedOut;
    // Pad the missing digits with the highest digit (84) so that the bytes
    // kept round to what the encoder dropped.
    uint32_t value = a85->value;
    if (n == 2)
        value = value * 614125u + 0xFFFFFFu;
    else if (n == 3)
        value = value * 7225u + 0xFFFFu;
    else if (n == 4)
        value = value * 85u + 0xFFu;
    if (n > 1)
        PutBytes(out, value, n - 1);
    a85->value = 0;
    a85->count = 0;
    out->eof = 1;
    return Kx_IoDone;
}

}  // namespace

Kx_Error* Kx_NewA85Dec(Kx_Filter** filter, Kx_Dict*)
{
    A85Decoder* a85 = nullptr;
    Kx_Error* error = Kx_NewFilterRecord(&a85, Kx_ProcessA85Dec, nullptr);
    *filter = a85;  // the group starts empty: the record comes zero-filled
    return error;
}

Kx_Error* Kx_ProcessA85Dec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* a85 = static_cast<A85Decoder*>(filter);
    while (in->rp < in->wp) {
        const int byte = *in->rp;
        if (byte >= '!' && byte <= 'u') {
            if (a85->count == 4 && Room(out) < 4)
                return Kx_IoNeedOut;
            ++in->rp;
            a85->value = a85->value * 85u + static_cast<uint32_t>(byte - '!');
            if (++a85->count == 5) {
                PutBytes(out, a85->value, 4);
                a85->value = 0;
                a85->count = 0;
            }
        } else if (byte == 'z' && a85->count == 0) {
            if (Room(out) < 4)
                return Kx_IoNeedOut;
            ++in->rp;
            PutBytes(out, 0, 4);
        } else if (byte == '~') {
            if (in->wp - in->rp < 2)
                break;  // the '>' has not arrived yet (or never will)
            if (in->rp[1] != '>')
                return Kx_NewError("ioerror: bad eod marker in A85Dec");
            Kx_Error* status = Finish(a85, out);
            if (status != Kx_IoNeedOut)
                in->rp += 2;
            return status;
        } else if (Kx_IsFilterSpace(byte)) {
            ++in->rp;
        } else {
            ++in->rp;
            return Kx_NewError("ioerror: bad data in A85Dec: '%c'", byte);
        }
    }
    if (!in->eof)
        return Kx_IoNeedIn;
    // The input ended without "~>" (or with a lone '~'): finish all the same.
    Kx_Error* status = Finish(a85, out);
    if (status != Kx_IoNeedOut)
        in->rp = in->wp;
    return status;
}
