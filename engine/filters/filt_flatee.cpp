// The Flate encoder: deflates the input buffer straight into the output
// buffer, one deflate call per process call, and finishes the zlib (or, with
// /ZIP, raw deflate) stream once the input's end of data is set.
#include "filt_zlib.h"
#include "kx_filters.h"
#include "kx_object.h"

Kx_Error* Kx_NewFlateEnc(Kx_Filter** filter, Kx_Dict* params)
{
    *filter = nullptr;
    Kx_ZlibFilter* flate = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&flate, Kx_ProcessFlateEnc, Kx_DropFlateEnc))
        return error;
    Kx_PrepareZlibStream(&flate->stream);

    int level = Z_DEFAULT_COMPRESSION;
    if (Kx_Object* effort = Kx_Dict::Get(params, "Effort"))
        level = Kx_ToInt(effort);
    const bool raw = Kx_ToBool(Kx_Dict::Get(params, "ZIP")) != 0;
    const int result = raw ? deflateInit2(&flate->stream, level, Z_DEFLATED, -MAX_WBITS, 8,
                                          Z_DEFAULT_STRATEGY)
                           : deflateInit(&flate->stream, level);
    if (result != Z_OK) {
        Kx_Error* error = Kx_NewError("ioerror: deflateInit: %s", Kx_ZlibMessage(&flate->stream, result));
        flate->drop = nullptr;  // zlib holds nothing to end
        Kx_DropFilter(flate);
        return error;
    }
    *filter = flate;
    return nullptr;
}

Kx_Error* Kx_ProcessFlateEnc(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* flate = static_cast<Kx_ZlibFilter*>(filter);
    if (in->rp == in->wp && !in->eof)
        return Kx_IoNeedIn;
    if (out->wp == out->ep)
        return Kx_IoNeedOut;

    Kx_ZlibPoint(&flate->stream, in, out);
    const int result = deflate(&flate->stream, in->eof ? Z_FINISH : Z_NO_FLUSH);
    Kx_ZlibAdvance(&flate->stream, in, out);

    if (result == Z_STREAM_END) {
        out->eof = 1;
        return Kx_IoDone;
    }
    if (result != Z_OK && result != Z_BUF_ERROR)
        return Kx_NewError("ioerror: deflate: %s", Kx_ZlibMessage(&flate->stream, result));
    if (out->wp == out->ep)
        return Kx_IoNeedOut;
    return Kx_IoNeedIn;
}

void Kx_DropFlateEnc(Kx_Filter* filter)
{
    auto* flate = static_cast<Kx_ZlibFilter*>(filter);
    // Z_DATA_ERROR only says the stream was released before it was finished.
    const int result = deflateEnd(&flate->stream);
    if (result != Z_OK && result != Z_DATA_ERROR)
        Kx_Warn("deflateEnd: %s", Kx_ZlibMessage(&flate->stream, result));
}
