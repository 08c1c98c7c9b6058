// File streams: a descriptor behind an 8 KiB buffer.
#include "stream_kinds.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Write mode creates or truncates the file; every other mode opens it read-only, with
// close-on-exec set and the open retried when a signal interrupts it.
Kx_Error* Kx_OpenFile(Kx_Stream** out, const char* path, int mode)
{
    *out = nullptr;
    int flags = mode == Kx_ModeWrite ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Kx_NewError("ioerror: open '%s' failed: %s", path, std::strerror(errno));
    // From here the descriptor belongs to the wrapper, which closes it if the stream cannot be
    // built.
    return Kx_WrapFileDescriptor(out, fd, mode);
}

// Takes ownership of fd: on any failure fd is closed and *out stays null, and a buffer already
// made is dropped when the stream record fails.
Kx_Error* Kx_WrapFileDescriptor(Kx_Stream** out, int fd, int mode)
{
    *out = nullptr;
    Kx_Buffer* buffer = nullptr;
    Kx_Error* error = Kx_NewBuffer(&buffer, Kx_StreamBufferSize);
    if (!error) {
        error = Kx_NewStreamRecord(out, Kx_StreamFile, mode, buffer);
        if (error)
            Kx_DropBuffer(buffer);
    }
    if (error) {
        close(fd);
        return error;
    }
    (*out)->fd = fd;
    return nullptr;
}

// Reads into the free space between wp and ep; a read of 0 bytes marks the end of data, and the
// byte count is returned, while a read error fails the stream.
int Kx_FileFill(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    ssize_t n;
    do
        n = read(stream->fd, buffer->wp, size_t(buffer->ep - buffer->wp));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return Kx_FailStream(stream, Kx_SystemError("read"));
    if (n == 0)
        buffer->eof = 1;
    buffer->wp += n;
    return int(n);
}

// Reads past the buffer straight into the caller's memory, still marking end of data on the
// buffer.
int Kx_FileReadDirect(Kx_Stream* stream, void* destination, int count)
{
    ssize_t n;
    do
        n = read(stream->fd, destination, size_t(count));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return Kx_FailStream(stream, Kx_SystemError("read"));
    if (n == 0)
        stream->buffer->eof = 1;
    return int(n);
}

namespace {

// Writes all `count` bytes; -1 with the stream failed on an error.
int WriteAll(Kx_Stream* stream, const unsigned char* bytes, size_t count)
{
    // write may take fewer bytes than asked, so the loop resumes where it stopped until all are
    // written.
    while (count > 0) {
        ssize_t n = write(stream->fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Kx_FailStream(stream, Kx_SystemError("write"));
        }
        bytes += n;
        count -= size_t(n);
    }
    return 0;
}

}  // namespace

int Kx_FileWriteDirect(Kx_Stream* stream, const void* bytes, int count)
{
    return WriteAll(stream, static_cast<const unsigned char*>(bytes), size_t(count)) < 0 ? -1 : count;
}

int Kx_FileFlush(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    // The buffer is reset only after every pending byte between rp and wp has reached the
    // descriptor.
    if (WriteAll(stream, buffer->rp, size_t(buffer->wp - buffer->rp)) < 0)
        return -1;
    buffer->rp = buffer->wp = buffer->base;
    return 0;
}

// The descriptor sits past read-ahead and before pending writes: in read mode 8192 with 192 unread
// bytes gives 8000, in write mode 8192 with 100 pending gives 8292.
int64_t Kx_FileTell(Kx_Stream* stream)
{
    off_t position = lseek(stream->fd, 0, SEEK_CUR);
    Kx_Buffer* buffer = stream->buffer;
    if (stream->mode == Kx_ModeRead) {
        if (position < 0) {
            // Here a failed lseek marks the stream failed without making an error object.
            stream->state = Kx_StateFailed;
            return -1;
        }
        return int64_t(position) - (buffer->wp - buffer->rp);
    }
    if (position < 0)
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    return int64_t(position) + (buffer->wp - buffer->rp);
}

int64_t Kx_FileSeek(Kx_Stream* stream, int64_t offset, int origin)
{
    // Bytes still in a write buffer belong before the new position.
    if (stream->mode == Kx_ModeWrite && Kx_FileFlush(stream) < 0)
        return -1;
    // origin indexes this table, so it must be 0, 1 or 2.
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t position = lseek(stream->fd, off_t(offset), kWhence[origin]);
    if (position < 0)
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    Kx_Buffer* buffer = stream->buffer;
    // The buffer no longer matches the new position, so it is emptied and end of data cleared.
    buffer->rp = buffer->wp = buffer->base;
    buffer->eof = 0;
    return int64_t(position);
}

Kx_Error* Kx_FileClose(Kx_Stream* stream)
{
    int result = close(stream->fd);
    // The descriptor is forgotten even on failure; an interrupted close is not reported.
    stream->fd = -1;
    if (result < 0 && errno != EINTR)
        return Kx_SystemError("close");
    return nullptr;
}

// Answers 0 without acting for any other stream; otherwise it drops read-ahead and moves the
// descriptor back, so the next read of the descriptor gives the first byte the stream had not yet
// handed out.
int Kx_DiscardReadAhead(Kx_Stream* stream)
{
    if (stream->kind != Kx_StreamFile || stream->mode != Kx_ModeRead)
        return 0;
    int64_t position = Kx_FileTell(stream);
    if (position < 0)
        return -1;
    Kx_Buffer* buffer = stream->buffer;
    buffer->rp = buffer->wp = buffer->base;
    buffer->eof = 0;
    if (lseek(stream->fd, off_t(position), SEEK_SET) < 0)
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    return 0;
}
