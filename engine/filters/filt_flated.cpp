// FlateDecode: zlib (or, with /ZIP, raw deflate) data inflated straight from
// the input buffer into the output buffer, one inflate call per process call.
#include <cstdint>

#include "filt_zlib.h"
#include "kx_filters.h"
#include "kx_object.h"

void* Kx_ZlibAlloc(void* opaque, unsigned count, unsigned size)
{
    const uint64_t bytes = uint64_t{count} * size;  // cannot overflow 64 bits
    if (bytes > SIZE_MAX)
        return nullptr;
    auto* memory = static_cast<Kx_MemoryContext*>(opaque);
    return memory->allocate(memory, static_cast<size_t>(bytes));
}

Kx_Error* Kx_NewFlateDec(Kx_Filter** filter, Kx_Dict* params)
{
    *filter = nullptr;
    Kx_ZlibFilter* flate = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&flate, Kx_ProcessFlateDec, Kx_DropFlateDec))
        return error;
    Kx_PrepareZlibStream(&flate->stream);

    const bool raw = Kx_ToBool(Kx_Dict::Get(params, "ZIP")) != 0;
    const int result = raw ? inflateInit2(&flate->stream, -MAX_WBITS) : inflateInit(&flate->stream);
    if (result != Z_OK) {
        Kx_Error* error = Kx_NewError("ioerror: inflateInit: %s", Kx_ZlibMessage(&flate->stream, result));
        flate->drop = nullptr;  // zlib holds nothing to end
        Kx_DropFilter(flate);
        return error;
    }
    *filter = flate;
    return nullptr;
}

// Once the input has ended inflate is still called while it has output to
// give: a full output buffer may leave bytes inside zlib that only a later
// call with more room hands out. Data that simply stops (no final block) is
// taken as complete when inflate can make no more progress.
Kx_Error* Kx_ProcessFlateDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* flate = static_cast<Kx_ZlibFilter*>(filter);
    const bool inputLeft = in->rp < in->wp;
    if (!inputLeft && !in->eof)
        return Kx_IoNeedIn;
    if (out->wp == out->ep)
        return Kx_IoNeedOut;

    Kx_ZlibPoint(&flate->stream, in, out);
    const int result = inflate(&flate->stream, Z_NO_FLUSH);
    Kx_ZlibAdvance(&flate->stream, in, out);

    if (result == Z_STREAM_END) {
        out->eof = 1;
        return Kx_IoDone;
    }
    if (result != Z_OK && result != Z_BUF_ERROR)
        return Kx_NewError("ioerror: inflate: %s", Kx_ZlibMessage(&flate->stream, result));
    if (out->wp == out->ep)
        return Kx_IoNeedOut;
    if (in->rp < in->wp || !in->eof)
        return Kx_IoNeedIn;
    // All input used, output room left over and no end of stream: the data
    // was cut short. What it held has been written.
    out->eof = 1;
    return Kx_IoDone;
}

void Kx_DropFlateDec(Kx_Filter* filter)
{
    auto* flate = static_cast<Kx_ZlibFilter*>(filter);
    const int result = inflateEnd(&flate->stream);
    if (result != Z_OK)
        Kx_Warn("inflateEnd: %s", Kx_ZlibMessage(&flate->stream, result));
}
