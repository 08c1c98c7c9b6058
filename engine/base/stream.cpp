// Streams: the record, its lifetime and the operations every kind shares
// (refill, flush, position), dispatched to the kind.
#include "stream_kinds.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Sets *out to null first, so a caller sees null on failure; calloc zeroes every field not set
// below, such as error, chain, filter and filePos.
Kx_Error* Kx_NewStreamRecord(Kx_Stream** out, int kind, int mode, Kx_Buffer* buffer)
{
    *out = nullptr;
    auto* stream = static_cast<Kx_Stream*>(std::calloc(1, sizeof(Kx_Stream)));
    if (!stream)
        return Kx_OutOfMemory;
    stream->refs = 1;
    stream->kind = kind;
    stream->mode = mode;
    stream->state = Kx_StateReady;
    stream->buffer = buffer;
    // -1 marks no descriptor, no pending seek and a file length not yet learned; the code tests
    // each for >= 0.
    stream->fd = -1;
    stream->seekTarget = -1;
    stream->fileSize = -1;
    *out = stream;
    return nullptr;
}

int Kx_FailStream(Kx_Stream* stream, Kx_Error* error)
{
    if (stream->error)
        Kx_DropError(error);  // the first failure is the one worth reporting
    else
        stream->error = error;
    // A closed stream stays closed, so a later Kx_CloseStream still returns at once; the -1 lets
    // callers return this call directly.
    if (stream->state != Kx_StateClosed)
        stream->state = Kx_StateFailed;
    return -1;
}

Kx_Error* Kx_SystemError(const char* what)
{
    return Kx_NewError("ioerror: %s: %s", what, std::strerror(errno));
}

int Kx_MakeRoom(Kx_Stream* stream, Kx_Buffer* buffer)
{
    // Compacting comes first because bytes already read at the front can be reclaimed without
    // allocating; only a buffer whose unread bytes start at its base is grown.
    if (buffer->rp > buffer->base) {
        Kx_CompactBuffer(buffer);
        return 0;
    }
    if (Kx_Error* error = Kx_GrowBuffer(buffer))
        return Kx_FailStream(stream, error);
    return 0;
}

Kx_Stream* Kx_KeepStream(Kx_Stream* stream)
{
    stream->refs++;
    return stream;
}

namespace {

// Sets end of data and pushes everything through; the answer of Kx_Flush.
int FinishWriting(Kx_Stream* stream)
{
    // A Done stream has already finished, so a close followed by a drop flushes only once; failed
    // and closed streams answer -1.
    if (stream->state != Kx_StateReady)
        return stream->state == Kx_StateDone ? 0 : -1;
    // The end mark tells the kind's flush that no more bytes follow, and Kx_FilterFlush then steps
    // until its filter is done.
    stream->buffer->eof = 1;
    return Kx_Flush(stream);
}

// The failure of a failed stream: its own pending error, else the one waiting
// in the stream it is chained to.
Kx_Error* TakeFailure(Kx_Stream* stream)
{
    if (stream->error) {
        Kx_Error* error = stream->error;
        // Clearing hands the error to the caller, so the same error is never returned or dropped
        // twice.
        stream->error = nullptr;
        return error;
    }
    // A filter stream whose chained refill or flush failed is marked failed with no error of its
    // own, so the error is found by following the chain.
    if (stream->chain && stream->chain->state == Kx_StateFailed)
        return TakeFailure(stream->chain);
    return nullptr;
}

}  // namespace

void Kx_DropStream(Kx_Stream* stream)
{
    // Only the last reference tears down; null is accepted, which lets the chain drop below run on
    // streams without a chain.
    if (!stream || --stream->refs > 0)
        return;
    if (stream->error) {
        Kx_Warn("unhandled %s", stream->error->message);
        Kx_DropError(stream->error);
        stream->error = nullptr;
    }
    // A writer dropped without Kx_CloseStream is still finished here; the stream->error check
    // skips the warning when the failure left no error on this stream.
    if (stream->mode == Kx_ModeWrite && FinishWriting(stream) < 0 && stream->error) {
        // Nobody is left to ask: say at least that the data is incomplete.
        Kx_Warn("unhandled %s", stream->error->message);
        Kx_DropError(stream->error);
        stream->error = nullptr;
    }
    // Kx_CloseStream already closed the descriptor and set fd to -1, so it is never closed twice.
    if (stream->kind == Kx_StreamFile && stream->fd >= 0) {
        Kx_Error* error = Kx_FileClose(stream);
        if (error) {
            Kx_Warn("unhandled %s", error->message);
            Kx_DropError(error);
        }
    }
    Kx_DropFilter(stream->filter);
    // Releases the reference Kx_OpenFilter took on the chained stream.
    Kx_DropStream(stream->chain);
    Kx_DropBuffer(stream->buffer);
    std::free(stream);
}

Kx_Error* Kx_CloseStream(Kx_Stream* stream)
{
    if (stream->state == Kx_StateClosed)
        return nullptr;
    Kx_Error* failure = nullptr;
    if (stream->mode == Kx_ModeWrite) {
        if (FinishWriting(stream) < 0)
            failure = TakeFailure(stream);
        // The chained writer is closed only when this filter holds its last reference; a chain
        // held elsewhere stays open, and Kx_DropStream later releases it.
        if (!failure && stream->kind == Kx_StreamFilter && stream->chain->refs == 1)
            failure = Kx_CloseStream(stream->chain);
    } else {
        // A reader has nothing to push; closing only hands over a pending failure.
        failure = TakeFailure(stream);
    }
    if (stream->kind == Kx_StreamFile && stream->fd >= 0) {
        Kx_Error* closeError = Kx_FileClose(stream);
        // The first failure wins; a close error after it is dropped.
        if (failure)
            Kx_DropError(closeError);
        else
            failure = closeError;
    }
    // A stream failed without a pending error (taken earlier by Kx_StreamError, or failed by
    // Kx_FilterSeek with origin 2) still reports a failure.
    if (!failure && stream->state == Kx_StateFailed)
        failure = Kx_NewError("ioerror: stream failed");
    stream->state = Kx_StateClosed;
    return failure;
}

Kx_Error* Kx_StreamError(Kx_Stream* stream)
{
    Kx_Error* error = TakeFailure(stream);
    // Always answers an error the caller owns.
    return error ? error : Kx_NewError("ioerror: no error");
}

int Kx_ReadFill(Kx_Stream* stream)
{
    if (stream->state != Kx_StateReady || stream->mode != Kx_ModeRead)
        return -1;
    Kx_Buffer* buffer = stream->buffer;
    if (buffer->eof)
        return 0;
    Kx_CompactBuffer(buffer);
    // After compaction, a buffer still full to its end holds only unread bytes, so room must come
    // from growing it.
    if (buffer->wp == buffer->ep) {
        if (Kx_Error* error = Kx_GrowBuffer(buffer))
            return Kx_FailStream(stream, error);
    }
    switch (stream->kind) {
    case Kx_StreamFile:
        return Kx_FileFill(stream);
    case Kx_StreamFilter:
        return Kx_FilterFill(stream);
    default:
        return 0;  // a buffer stream has no source beyond its buffer
    }
}

int Kx_Flush(Kx_Stream* stream)
{
    if (stream->state == Kx_StateDone)
        return 0;
    if (stream->state != Kx_StateReady || stream->mode != Kx_ModeWrite)
        return -1;
    switch (stream->kind) {
    case Kx_StreamFile:
        return Kx_FileFlush(stream);
    case Kx_StreamFilter:
        return Kx_FilterFlush(stream);
    default:
        return Kx_BufferFlush(stream);
    }
}

int64_t Kx_Tell(Kx_Stream* stream)
{
    if (stream->state == Kx_StateFailed || stream->state == Kx_StateClosed)
        return -1;
    switch (stream->kind) {
    case Kx_StreamFile:
        return Kx_FileTell(stream);
    case Kx_StreamFilter:
        return Kx_FilterTell(stream);
    default:
        return Kx_BufferTell(stream);
    }
}

int64_t Kx_Seek(Kx_Stream* stream, int64_t offset, int origin)
{
    if (stream->state == Kx_StateFailed || stream->state == Kx_StateClosed)
        return -1;
    // origin follows the order SEEK_SET, SEEK_CUR, SEEK_END as 0, 1, 2, the mapping Kx_FileSeek
    // uses.
    if (origin < 0 || origin > 2)
        return -1;
    // Writers can seek only on a file, whose seek flushes first and passes any origin, 1 included,
    // to lseek.
    if (stream->mode == Kx_ModeWrite)
        return stream->kind == Kx_StreamFile ? Kx_FileSeek(stream, offset, origin) : -1;
    // At position 100, offset -30 becomes offset 70 with origin 0, so each kind's read seek sees
    // only origins 0 and 2.
    if (origin == 1) {
        int64_t here = Kx_Tell(stream);
        if (here < 0)
            return -1;
        offset += here;
        origin = 0;
    }
    switch (stream->kind) {
    case Kx_StreamFile:
        return Kx_FileSeek(stream, offset, origin);
    case Kx_StreamFilter:
        return Kx_FilterSeek(stream, offset, origin);
    default:
        return Kx_BufferSeek(stream, offset, origin);
    }
}
