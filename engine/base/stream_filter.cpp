// Filter streams: bytes pulled from (reading) or pushed into (writing) a
// chained stream through a filter, one process step at a time.
#include "stream_kinds.h"

Kx_Error* Kx_OpenFilter(Kx_Stream** out, Kx_Filter* filter, Kx_Stream* chain, int mode)
{
    *out = nullptr;
    if (chain->mode != mode)
        return Kx_NewError("ioerror: filter stream and chained stream differ in direction");
    Kx_Buffer* buffer = nullptr;
    Kx_Error* error = Kx_NewBuffer(&buffer, Kx_StreamBufferSize);
    if (error)
        return error;
    error = Kx_NewStreamRecord(out, Kx_StreamFilter, mode, buffer);
    if (error) {
        Kx_DropBuffer(buffer);
        return error;
    }
    (*out)->filter = Kx_KeepFilter(filter);
    (*out)->chain = Kx_KeepStream(chain);
    return nullptr;
}

namespace {

// Runs the filter into `out` until it produced something, finished or failed.
// When the filter needs more room than `out` has and may not grow (the
// caller's own memory), it answers 0 with nothing produced.
int FillInto(Kx_Stream* stream, Kx_Buffer* out, bool mayGrow)
{
    Kx_Buffer* in = stream->chain->buffer;
    bool producedAny = false;
    for (;;) {
        Kx_Error* result = Kx_RunFilter(stream->filter, in, out);
        producedAny = producedAny || stream->filter->produced;
        if (result == Kx_IoNeedIn) {
            // With the input's end of data set, a filter must finish instead.
            if (in->eof)
                return Kx_FailStream(stream, Kx_NewError("ioerror: filter wants input past the end of data"));
            if (Kx_ReadFill(stream->chain) < 0) {
                stream->state = Kx_StateFailed;  // the error waits in the chained stream
                return -1;
            }
            continue;
        }
        if (result == Kx_IoNeedOut) {
            if (producedAny)
                return 0;
            if (stream->filter->consumed)
                continue;  // progress without output yet: another step
            if (!mayGrow)
                return 0;
            if (Kx_MakeRoom(stream, out) < 0)
                return -1;
            continue;
        }
        if (result == Kx_IoDone)
            return 0;
        return Kx_FailStream(stream, result);
    }
}

}  // namespace

int Kx_FilterFill(Kx_Stream* stream)
{
    return FillInto(stream, stream->buffer, true);
}

int Kx_FilterReadDirect(Kx_Stream* stream, void* destination, int count)
{
    auto* start = static_cast<unsigned char*>(destination);
    Kx_Buffer direct{};
    direct.refs = 1;
    direct.base = direct.rp = direct.wp = start;
    direct.ep = start + count;
    if (FillInto(stream, &direct, false) < 0)
        return -1;
    if (direct.eof)
        stream->buffer->eof = 1;  // the filter finished: nothing more will come
    return int(direct.wp - start);
}

int Kx_FilterFlush(Kx_Stream* stream)
{
    Kx_Buffer* in = stream->buffer;
    Kx_Buffer* out = stream->chain->buffer;
    for (;;) {
        Kx_Error* result = Kx_RunFilter(stream->filter, in, out);
        if (result == Kx_IoNeedIn) {
            if (in->eof)
                return Kx_FailStream(stream, Kx_NewError("ioerror: filter wants input past the end of data"));
        } else if (result == Kx_IoNeedOut) {
            if (stream->chain->state == Kx_StateDone)
                return Kx_FailStream(stream, Kx_NewError("ioerror: output after the end of a finished filter"));
            ptrdiff_t roomBefore = out->ep - out->wp;
            bool stalled = !stream->filter->consumed && !stream->filter->produced;
            if (Kx_Flush(stream->chain) < 0) {
                stream->state = Kx_StateFailed;  // the error waits in the chained stream
                return -1;
            }
            // A filter that could not use the room it had needs more of it.
            if (stalled && roomBefore > 0 && out->ep - out->wp <= roomBefore) {
                if (Kx_Error* error = Kx_GrowBuffer(out))
                    return Kx_FailStream(stream, error);
            }
        } else if (result == Kx_IoDone) {
            stream->state = Kx_StateDone;
            return 0;
        } else {
            return Kx_FailStream(stream, result);
        }
        // While writing goes on, one step is enough once the writer has room
        // again; at the end of data, steps go on until the filter is done.
        if (!in->eof) {
            Kx_CompactBuffer(in);
            if (in->wp < in->ep)
                return 0;
            if (result == Kx_IoNeedIn && Kx_MakeRoom(stream, in) < 0)
                return -1;
        }
    }
}

int64_t Kx_FilterTell(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    int64_t pending = buffer->wp - buffer->rp;
    return stream->mode == Kx_ModeRead ? stream->filter->count - pending : stream->filter->count + pending;
}

int64_t Kx_FilterSeek(Kx_Stream* stream, int64_t offset, int origin)
{
    if (origin == 2) {
        stream->state = Kx_StateFailed;
        return -1;
    }
    int64_t position = Kx_FilterTell(stream);
    if (offset < position)
        return Kx_FailStream(stream, Kx_NewError("ioerror: cannot seek back in filter"));
    unsigned char discard[4096];
    while (position < offset) {
        int64_t want = offset - position;
        int n = Kx_Read(stream, discard, want < int64_t(sizeof discard) ? int(want) : int(sizeof discard));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        position += n;
    }
    return position;
}
