// Buffer streams: reading a memory buffer from its start, or appending to it.
#include "stream_kinds.h"

Kx_Error* Kx_OpenBuffer(Kx_Stream** out, Kx_Buffer* buffer, int mode)
{
    Kx_Error* error = Kx_NewStreamRecord(out, Kx_StreamBuffer, mode, buffer);
    if (error)
        return error;
    Kx_KeepBuffer(buffer);
    if (mode == Kx_ModeRead) {
        buffer->rp = buffer->base;
        buffer->eof = 1;
    } else {
        buffer->eof = 0;  // a writer is adding bytes: the data has not ended
    }
    return nullptr;
}

int Kx_BufferFlush(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    if (buffer->wp == buffer->ep && !buffer->eof) {
        if (Kx_Error* error = Kx_GrowBuffer(buffer))
            return Kx_FailStream(stream, error);
    }
    return 0;
}

int64_t Kx_BufferTell(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    return stream->mode == Kx_ModeRead ? buffer->rp - buffer->base : buffer->wp - buffer->base;
}

int64_t Kx_BufferSeek(Kx_Stream* stream, int64_t offset, int origin)
{
    // Only the written bytes can be read: the target stays within them.
    Kx_Buffer* buffer = stream->buffer;
    int64_t written = buffer->wp - buffer->base;
    int64_t target = origin == 2 ? written + offset : offset;
    if (target < 0)
        target = 0;
    if (target > written)
        target = written;
    buffer->rp = buffer->base + target;
    return target;
}
