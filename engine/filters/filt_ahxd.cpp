// ASCIIHexDecode: pairs of hexadecimal digits, white space ignored, '>' ends
// the data.
#include "kx_filters.h"

namespace {

struct AHxDecoder : Kx_Filter {
    int pending;       // 1 while the high digit of a byte has been read
    int pendingValue;  // that digit, 0..15
};

// The end of the data: an odd digit left over is the high half of a byte.
// The caller has made sure the output has room for it.
Kx_Error* Finish(AHxDecoder* hex, Kx_Buffer* out)
{
    if (hex->pending) {
        *out->wp++ = static_cast<uint8_t>(hex->pendingValue << 4);
        hex->pending = 0;
    }
    out->eof = 1;
    return Kx_IoDone;
}

}  // namespace

int Kx_IsFilterSpace(int byte)
{
    switch (byte) {
    case 0: case 8: case 9: case 10: case 12: case 13: case 32: case 127:
        return 1;
    default:
        return 0;
    }
}

Kx_Error* Kx_NewAHxDec(Kx_Filter** filter, Kx_Dict*)
{
    AHxDecoder* hex = nullptr;
    Kx_Error* error = Kx_NewFilterRecord(&hex, Kx_ProcessAHxDec, nullptr);
    *filter = hex;  // nothing pending: the record comes zero-filled
    return error;
}

Kx_Error* Kx_ProcessAHxDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* hex = static_cast<AHxDecoder*>(filter);
    while (in->rp < in->wp) {
        if (out->wp == out->ep)
            return Kx_IoNeedOut;
        const int byte = *in->rp++;
        const int digit = Kx_HexDigitValue(byte);
        if (digit >= 0) {
            if (hex->pending)
                *out->wp++ = static_cast<uint8_t>(hex->pendingValue << 4 | digit);
            else
                hex->pendingValue = digit;
            hex->pending = !hex->pending;
        } else if (byte == '>') {
            return Finish(hex, out);
        } else if (!Kx_IsFilterSpace(byte)) {
            return Kx_NewError("ioerror: bad data in ahxd: '%c'", byte);
        }
    }
    if (!in->eof)
        return Kx_IoNeedIn;
    if (hex->pending && out->wp == out->ep)
        return Kx_IoNeedOut;
    return Finish(hex, out);
}
