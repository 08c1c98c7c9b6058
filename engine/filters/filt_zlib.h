// What the Flate decoder and encoder share: their record, zlib's allocation
// through the engine's allocator table, and pointing zlib at the framework's
// buffers. Internal to the engine's filter sources.
#pragma once

#include <zlib.h>

#include <climits>
#include <cstddef>

#include "kx_filters.h"

struct Kx_ZlibFilter : Kx_Filter {
    z_stream stream;
};

// Allocation fields as the engine wants them; no input yet. zlib's own
// initialisation sets the rest.
inline void Kx_PrepareZlibStream(z_stream* stream)
{
    stream->zalloc = Kx_ZlibAlloc;
    stream->zfree = Kx_GetMemoryContext()->free;
    stream->opaque = Kx_GetMemoryContext();
    stream->next_in = nullptr;
    stream->avail_in = 0;
    stream->msg = nullptr;
}

// Points zlib at the input's unread bytes and the output's free space.
inline void Kx_ZlibPoint(z_stream* stream, Kx_Buffer* in, Kx_Buffer* out)
{
    const size_t unread = static_cast<size_t>(in->wp - in->rp);
    const size_t room = static_cast<size_t>(out->ep - out->wp);
    stream->next_in = in->rp;
    stream->avail_in = static_cast<uInt>(unread < UINT_MAX ? unread : UINT_MAX);
    stream->next_out = out->wp;
    stream->avail_out = static_cast<uInt>(room < UINT_MAX ? room : UINT_MAX);
}

// Moves the buffers' positions past what zlib consumed and produced.
inline void Kx_ZlibAdvance(const z_stream* stream, Kx_Buffer* in, Kx_Buffer* out)
{
    in->rp = stream->next_in;
    out->wp = stream->next_out;
}

// zlib's text for a failure; zlib leaves it unset for some results (a memory
// failure during initialisation, a preset dictionary request).
inline const char* Kx_ZlibMessage(const z_stream* stream, int result)
{
    if (stream->msg)
        return stream->msg;
    if (result == Z_NEED_DICT)
        return "preset dictionary not supported";
    return zError(result);
}
