// Byte input and output: reference-counted buffers, streams over a file, a
// memory buffer or another stream through a filter, and the filter framework.
//
// Stream operations answer integers: -1 for a failure, which leaves the stream
// failed with (in most cases) a pending error that Kx_StreamError hands out.
// Dropping a stream whose error nobody collected warns "unhandled <message>".
#pragma once

#include "kx_base.h"

#include <cstddef>
#include <cstdint>

class Kx_Object;

// ---------------------------------------------------------------------------
// Buffers

// A byte area with a read and a write position:
// base <= rp <= wp <= ep; the unread bytes are [rp, wp), the free room [wp, ep).
struct Kx_Buffer {
    int32_t refs;
    int32_t ownsData;     // 1: the area is an allocation of its own, freed with the buffer
                          // (0: it is someone else's, or lies inside the record itself)
    unsigned char* base;  // start of the area
    unsigned char* rp;    // next byte to read
    unsigned char* wp;    // next byte to write
    unsigned char* ep;    // end of the area (base + capacity)
    int32_t eof;          // no more bytes will arrive / be written
};

// A buffer owning a fresh area of `capacity` bytes (0 is allowed, at most
// 1 GiB: no buffer grows past that), positions at the base, end of data clear.
Kx_Error* Kx_NewBuffer(Kx_Buffer** out, size_t capacity);
// A buffer holding a copy of `count` bytes: rp at the base, wp = ep at the
// end, end of data set (ready to be read through Kx_OpenBuffer).
Kx_Error* Kx_NewBufferWithData(Kx_Buffer** out, const void* bytes, size_t count);
Kx_Buffer* Kx_KeepBuffer(Kx_Buffer* buffer);
void Kx_DropBuffer(Kx_Buffer* buffer);
// Doubles the capacity (an empty area gets room), keeping the offsets of the
// read and write positions. A buffer that did not own its area now owns a
// copy. On failure (Kx_OutOfMemory) the buffer is unchanged.
Kx_Error* Kx_GrowBuffer(Kx_Buffer* buffer);
// Moves the unread bytes to the base.
void Kx_CompactBuffer(Kx_Buffer* buffer);

// ---------------------------------------------------------------------------
// Filters

struct Kx_Filter;

// One step of work: reads from [in->rp, in->wp), writes into [out->wp,
// out->ep), advancing the positions, and answers
//   Kx_IoNeedIn  - it cannot go on without more input (no usable unread byte,
//                  and in->eof clear; with in->eof set it must never say this),
//   Kx_IoNeedOut - the output has no room left (it may also be answered to
//                  ask for another step after partial progress),
//   Kx_IoDone    - everything is produced (with in->eof set and all input
//                  used, it finishes its output and says this),
//   an error record for bad data; never nullptr.
typedef Kx_Error* (*Kx_ProcessFn)(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
// Releases the filter's own resources (not the record itself).
typedef void (*Kx_DropFilterFn)(Kx_Filter* filter);

// The header every filter record begins with; the filter's own state follows.
// Records are raw memory from Kx_NewFilterRecord (zero-filled, freed with
// free() after `drop`): state that needs construction is set up by the
// filter's constructor and torn down by its drop operation.
struct Kx_Filter {
    int32_t refs;
    Kx_ProcessFn process;
    Kx_DropFilterFn drop;  // or nullptr
    int32_t consumed;      // the last step moved the input's read position
    int32_t produced;      // the last step moved the output's write position
    int64_t count;         // total bytes produced
};

// Allocates a zero-filled record of `size` bytes (at least the header) with
// count 1 and the two operations set. Kx_OutOfMemory when that fails.
Kx_Error* Kx_NewFilterRecord(Kx_Filter** out, size_t size, Kx_ProcessFn process, Kx_DropFilterFn drop);
// The typed form: `Kx_FlateDec* f; Kx_NewFilterRecord(&f, Kx_ProcessFlateDec,
// Kx_DropFlateDec)` for a record type T whose first member is a Kx_Filter.
template <typename T>
Kx_Error* Kx_NewFilterRecord(T** out, Kx_ProcessFn process, Kx_DropFilterFn drop)
{
    Kx_Filter* filter = nullptr;
    Kx_Error* error = Kx_NewFilterRecord(&filter, sizeof(T), process, drop);
    *out = reinterpret_cast<T*>(filter);
    return error;
}

Kx_Filter* Kx_KeepFilter(Kx_Filter* filter);
// At 0 calls the drop operation (when there is one) and frees the record.
void Kx_DropFilter(Kx_Filter* filter);

// One process step with bookkeeping: sets consumed/produced, adds the bytes
// written to count, and sets out->eof when the answer is done or an error.
Kx_Error* Kx_RunFilter(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// ---------------------------------------------------------------------------
// Streams

enum { Kx_StreamFile = 0, Kx_StreamBuffer = 1, Kx_StreamFilter = 2 };  // kind
enum { Kx_ModeRead = 0, Kx_ModeWrite = 1 };                              // mode
enum {
    Kx_StateReady = 0,
    Kx_StateFailed = 1,
    Kx_StateDone = 2,    // a write filter has finished; accepts nothing more
    Kx_StateClosed = 3,  // Kx_CloseStream was called
};

struct Kx_Stream {
    int32_t refs;
    int32_t kind;
    int32_t mode;
    int32_t state;
    Kx_Buffer* buffer;  // owned reference
    Kx_Filter* filter;  // owned reference (filter streams)
    Kx_Stream* chain;   // owned reference: what the filter reads from / writes to
    Kx_Error* error;    // the pending failure, owned
    int32_t fd;         // file streams, else -1
    // File streams: where the stream stands in the file, kept here so that
    // telling, and seeking to a byte the buffer still holds, need no system
    // call (the descriptor's own offset always equals filePos).
    int64_t filePos;     // read: the file offset of buffer->wp; write: of buffer->rp
    int64_t seekTarget;  // read: where a seek past the buffer's bytes went, not
                         // read from yet (the buffer then shows no unread byte); else -1
    int64_t fileSize;    // read: the file's length once a seek from the end needed it; else -1
};

enum { Kx_StreamBufferSize = 8192 };
// A file read stream that is read on past its buffer's end doubles its buffer
// on each such refill, up to this size; every other stream keeps its size.
enum { Kx_StreamBufferMaxRead = 65536 };

// A file stream with a buffer of Kx_StreamBufferSize bytes (a read or write
// of at least the buffer's size bypasses the empty buffer). Read: read-only,
// binary; the buffer grows up to Kx_StreamBufferMaxRead while the file is
// read sequentially. Write: write-only, binary, created or truncated,
// permission 0666 less the umask.
// "ioerror: open '<path>' failed: <system text>".
Kx_Error* Kx_OpenFile(Kx_Stream** out, const char* path, int mode);
// A stream through `filter` over `chain` (both kept; the caller keeps its own
// references).
Kx_Error* Kx_OpenFilter(Kx_Stream** out, Kx_Filter* filter, Kx_Stream* chain, int mode);
// A stream over `buffer` (kept). Read: from the base to the write position
// (rp is reset to the base and eof set). Write: appends at the write position
// (eof is cleared), growing the buffer as needed.
Kx_Error* Kx_OpenBuffer(Kx_Stream** out, Kx_Buffer* buffer, int mode);
Kx_Stream* Kx_KeepStream(Kx_Stream* stream);
// Releases one reference. At 0: warns "unhandled <message>" for an uncollected
// error, flushes a write stream (the result is lost: use Kx_CloseStream to learn
// it), closes the file or drops filter and chained stream, frees everything.
void Kx_DropStream(Kx_Stream* stream);
// Finishes a stream without releasing it. Write mode: sets end of data and
// flushes everything through (a filter is run until it is done, and the chained
// stream is closed too when this stream is its only holder); a file is closed
// and the failure of any of this is returned (nullptr when all bytes reached
// the file). Read mode: closes the file; returns a pending error, if any.
// Afterwards refill, write, flush, tell and seek answer -1 (bytes already in
// the buffer can still be read).
Kx_Error* Kx_CloseStream(Kx_Stream* stream);
// Hands out the pending error and clears it; "ioerror: no error" when none is
// pending. Never nullptr.
Kx_Error* Kx_StreamError(Kx_Stream* stream);

// Reading. Results: -1 on failure.
int Kx_ReadFill(Kx_Stream* stream);  // bytes read for a file stream, else 0
int Kx_Read(Kx_Stream* stream, void* destination, int count);  // short only at end of data
int Kx_ReadByte(Kx_Stream* stream);  // 0..255, or -1 at end of data or on failure
int Kx_PeekByte(Kx_Stream* stream);  // like Kx_ReadByte, without consuming
// One line without its end (LF, CR or CR LF) and trailing blanks/tabs, cut at
// size - 1 bytes (the rest stays for the next call), NUL-terminated; returns
// its length.
int Kx_ReadLine(Kx_Stream* stream, char* destination, int size);
// Everything up to the end of data in a new buffer; returns the byte count.
// A length-0 result carries a buffer with no area.
int Kx_ReadAll(Kx_Buffer** out, Kx_Stream* stream);

// Positioning. Origin 0 start, 1 current, 2 end. Results: -1 on failure.
// A file stream answers Kx_Tell without a system call.
int64_t Kx_Tell(Kx_Stream* stream);
// Read streams of every kind (a buffer stream stays within its written bytes;
// a filter stream only moves forward, by reading); write streams: files only.
// A file read stream keeps its buffer when the target lies among the bytes
// it holds (no system call), and moves the descriptor only when it reads
// again; it learns the file's length at its first seek from the end and keeps
// it (a file that grows meanwhile extends it as far as it has been read).
int64_t Kx_Seek(Kx_Stream* stream, int64_t offset, int origin);

// Writing. Results: -1 on failure.
int Kx_Write(Kx_Stream* stream, const void* bytes, int count);  // count, or fewer once done
int Kx_WriteString(Kx_Stream* stream, const char* text);
int Kx_Printf(Kx_Stream* stream, const char* format, ...) KX_PRINTF(2, 3);
int Kx_Flush(Kx_Stream* stream);  // 0 or -1
// Forgets the bytes a file read stream holds ahead of its position, so that
// the next read sees what another writer has put into the file since; the
// position stays. Other streams are left alone. 0, or -1 on failure.
int Kx_DiscardReadAhead(Kx_Stream* stream);
// How many bytes a file read stream holds from its position on, read
// already (reading them makes no system call). 0 for other streams.
int64_t Kx_HeldBytes(const Kx_Stream* stream);
// Writes the object's PDF syntax as Kx_PrintObject renders it; returns the
// bytes written, or -1.
int Kx_WriteObjectText(Kx_Stream* stream, const Kx_Object* object, int tight);
