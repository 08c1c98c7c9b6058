// RunLengthDecode: a length byte n below 128 copies the next n + 1 bytes, one
// above 128 repeats the next byte 257 - n times, and 128 ends the data. Each
// run is decoded whole, so a run is only started once all of its bytes are in
// the input and the output has room for all it makes.
#include <cstring>

#include "kx_filters.h"

namespace {

Kx_Error* Finish(Kx_Buffer* out)
{
    out->eof = 1;
    return Kx_IoDone;
}

}  // namespace

Kx_Error* Kx_NewRLDec(Kx_Filter** filter, Kx_Dict*)
{
    *filter = nullptr;
    return Kx_NewFilterRecord(filter, sizeof(Kx_Filter), Kx_ProcessRLDec, nullptr);
}

Kx_Error* Kx_ProcessRLDec(Kx_Filter*, Kx_Buffer* in, Kx_Buffer* out)
{
    while (in->rp < in->wp) {
        if (out->wp == out->ep)
            return Kx_IoNeedOut;
        const int n = in->rp[0];
        if (n == 128) {
            ++in->rp;
            return Finish(out);
        }
        const ptrdiff_t needIn = n < 128 ? n + 2 : 2;  // the length byte included
        const ptrdiff_t makes = n < 128 ? n + 1 : 257 - n;
        if (in->wp - in->rp < needIn) {
            if (!in->eof)
                return Kx_IoNeedIn;
            in->rp = in->wp;  // a run cut off by the end of the data is dropped
            return Finish(out);
        }
        if (out->ep - out->wp < makes)
            return Kx_IoNeedOut;
        if (n < 128)
            std::memcpy(out->wp, in->rp + 1, static_cast<size_t>(makes));
        else
            std::memset(out->wp, in->rp[1], static_cast<size_t>(makes));
        out->wp += makes;
        in->rp += needIn;
    }
    return in->eof ? Finish(out) : Kx_IoNeedIn;
}
