// The null filter: a plain copy that stops after a given number of bytes
// (a stream's /Length), whatever follows in the input.
#include <algorithm>
#include <cstring>

#include "kx_filters.h"

namespace {

struct NullFilter : Kx_Filter {
    int64_t length;  // bytes to pass
    int64_t copied;  // bytes passed so far
};

}  // namespace

Kx_Error* Kx_NewNullFilter(Kx_Filter** filter, int length)
{
    NullFilter* copy = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&copy, Kx_ProcessNullFilter, nullptr)) {
        *filter = nullptr;
        return error;
    }
    *filter = copy;
    copy->length = std::max(length, 0);  // a negative /Length passes nothing
    copy->copied = 0;
    return nullptr;
}

Kx_Error* Kx_ProcessNullFilter(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* copy = static_cast<NullFilter*>(filter);
    const int64_t count = std::min({static_cast<int64_t>(in->wp - in->rp),
                                    static_cast<int64_t>(out->ep - out->wp),
                                    copy->length - copy->copied});
    if (count > 0)
        std::memcpy(out->wp, in->rp, static_cast<size_t>(count));
    in->rp += count;
    out->wp += count;
    copy->copied += count;

    if (copy->copied == copy->length || (in->rp == in->wp && in->eof)) {
        out->eof = 1;
        return Kx_IoDone;
    }
    return in->rp == in->wp ? Kx_IoNeedIn : Kx_IoNeedOut;
}
