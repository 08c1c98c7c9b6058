// Inside the stream layer: the operations each kind of stream (file, memory
// buffer, filter) supplies to the common reading and writing code.
#pragma once

#include "kx_stream.h"

// Makes a stream record (count 1, no file) of the given kind and mode around
// `buffer` (whose reference the record takes over).
Kx_Error* Kx_NewStreamRecord(Kx_Stream** out, int kind, int mode, Kx_Buffer* buffer);

// Records `error` as the stream's pending failure (keeping an earlier one),
// marks the stream failed and answers -1.
int Kx_FailStream(Kx_Stream* stream, Kx_Error* error);

// "ioerror: <what>: <system text for errno>"
Kx_Error* Kx_SystemError(const char* what);

// Makes room at the end of `buffer`: compacts it when bytes were read from its
// start, else grows it. A growth failure fails the stream (-1); else 0.
int Kx_MakeRoom(Kx_Stream* stream, Kx_Buffer* buffer);

// A file stream of `mode` over the open descriptor `fd`, which it takes over
// (closed here on failure).
Kx_Error* Kx_WrapFileDescriptor(Kx_Stream** out, int fd, int mode);

int Kx_FileFill(Kx_Stream* stream);
int Kx_FileFlush(Kx_Stream* stream);
int64_t Kx_FileTell(Kx_Stream* stream);
int64_t Kx_FileSeek(Kx_Stream* stream, int64_t offset, int origin);
// Reads straight into the caller's memory, bypassing the (empty) buffer.
int Kx_FileReadDirect(Kx_Stream* stream, void* destination, int count);
// Writes straight from the caller's memory, bypassing the (empty) buffer.
int Kx_FileWriteDirect(Kx_Stream* stream, const void* bytes, int count);
Kx_Error* Kx_FileClose(Kx_Stream* stream);
// Copies up to `count` bytes of the file behind `source` (a file read
// stream), from its offset `offset`, to the end of the file write stream
// `out` inside the kernel (copy_file_range), after flushing out's buffer.
// The source's descriptor, position and buffer stay as they were; out's
// position moves on by the bytes copied, which *copied receives. Answers 0
// when all `count` bytes went over; 1 when the kernel cannot copy between
// these two files, or the source ended first (the caller copies the rest,
// from offset + *copied, its own way); -1 on a failure of either file, which
// leaves `out` failed.
int Kx_FileCopyRange(Kx_Stream* out, Kx_Stream* source, int64_t offset, int64_t count, int64_t* copied);

int Kx_BufferFlush(Kx_Stream* stream);
int64_t Kx_BufferTell(Kx_Stream* stream);
int64_t Kx_BufferSeek(Kx_Stream* stream, int64_t offset, int origin);

int Kx_FilterFill(Kx_Stream* stream);
// Runs the filter straight into the caller's memory, bypassing the (empty)
// buffer; answers the bytes produced (0 when the filter needs more room than
// `count`, or at the end), or -1.
int Kx_FilterReadDirect(Kx_Stream* stream, void* destination, int count);
int Kx_FilterFlush(Kx_Stream* stream);
int64_t Kx_FilterTell(Kx_Stream* stream);
int64_t Kx_FilterSeek(Kx_Stream* stream, int64_t offset, int origin);
