// File streams: a descriptor behind a buffer (8 KiB, growing up to 64 KiB
// while a file is read sequentially), with the position kept in the record.
#include "stream_kinds.h"

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return Kx_WrapFileDescriptor(out, fd, mode);
}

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

namespace {

// The descriptor read from here on: the pending seek target, if any.
// Moves the descriptor there when it is elsewhere; -1 with the stream failed
// when that fails.
int64_t ReadStart(Kx_Stream* stream)
{
    const int64_t start = stream->seekTarget >= 0 ? stream->seekTarget : stream->filePos;
    if (start != stream->filePos && lseek(stream->fd, off_t(start), SEEK_SET) < 0)
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    if (stream->seekTarget >= 0) {
        // The bytes held belong elsewhere in the file.
        Kx_Buffer* buffer = stream->buffer;
        buffer->rp = buffer->wp = buffer->base;
        stream->seekTarget = -1;
    }
    stream->filePos = start;
    return start;
}

// One read() into [destination, destination + count), retried on EINTR.
ssize_t ReadSome(Kx_Stream* stream, void* destination, size_t count)
{
    ssize_t n;
    do
        n = read(stream->fd, destination, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return Kx_FailStream(stream, Kx_SystemError("read"));
    if (n == 0)
        stream->buffer->eof = 1;
    stream->filePos += n;
    if (stream->fileSize >= 0 && stream->filePos > stream->fileSize)
        stream->fileSize = stream->filePos;
    return n;
}

// A refill that goes on where the last one ended is sequential reading: the
// buffer doubles, up to Kx_StreamBufferMaxRead, so that a file read through
// costs few calls. A failed growth just keeps the buffer as it is.
void GrowForSequentialRead(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    if (stream->seekTarget >= 0 || stream->filePos == 0 || buffer->ep - buffer->base >= Kx_StreamBufferMaxRead)
        return;
    if (Kx_Error* error = Kx_GrowBuffer(buffer))
        Kx_DropError(error);
}

}  // namespace

int Kx_FileFill(Kx_Stream* stream)
{
    GrowForSequentialRead(stream);
    if (ReadStart(stream) < 0)
        return -1;
    Kx_Buffer* buffer = stream->buffer;
    ssize_t n = ReadSome(stream, buffer->wp, size_t(buffer->ep - buffer->wp));
    if (n < 0)
        return -1;
    buffer->wp += n;
    return int(n);
}

int Kx_FileReadDirect(Kx_Stream* stream, void* destination, int count)
{
    if (ReadStart(stream) < 0)
        return -1;
    // The buffer's bytes no longer end where the descriptor stands.
    Kx_Buffer* buffer = stream->buffer;
    buffer->rp = buffer->wp = buffer->base;
    return int(ReadSome(stream, destination, size_t(count)));
}

namespace {

// Writes all `count` bytes; -1 with the stream failed on an error.
int WriteAll(Kx_Stream* stream, const unsigned char* bytes, size_t count)
{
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
    if (WriteAll(stream, static_cast<const unsigned char*>(bytes), size_t(count)) < 0)
        return -1;
    stream->filePos += count;
    return count;
}

int Kx_FileFlush(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    const size_t count = size_t(buffer->wp - buffer->rp);
    if (WriteAll(stream, buffer->rp, count) < 0)
        return -1;
    stream->filePos += int64_t(count);
    buffer->rp = buffer->wp = buffer->base;
    return 0;
}

namespace {

// Errors of copy_file_range that say the kernel cannot copy between these
// two files (other file systems, an old kernel, a special file), not that
// one of them failed.
bool CannotCopyHere(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF;
}

}  // namespace

int Kx_FileCopyRange(Kx_Stream* out, Kx_Stream* source, int64_t offset, int64_t count, int64_t* copied)
{
    *copied = 0;
    if (Kx_FileFlush(out) < 0)
        return -1;
    // The source is read at an explicit offset, so its descriptor does not
    // move; the output's descriptor moves with every byte copied, as a
    // write would move it, and filePos follows it.
    off64_t from = off64_t(offset);
    while (*copied < count) {
        const int64_t left = count - *copied;
        const size_t step = left < (int64_t(1) << 30) ? size_t(left) : size_t(1) << 30;
        const ssize_t n = copy_file_range(source->fd, &from, out->fd, nullptr, step, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (CannotCopyHere(errno))
                return 1;
            return Kx_FailStream(out, Kx_SystemError("copy_file_range"));
        }
        if (n == 0)
            return 1;  // the source ends before `count`
        *copied += n;
        out->filePos += n;
    }
    return 0;
}

int64_t Kx_FileTell(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    if (stream->mode == Kx_ModeWrite)
        return stream->filePos + (buffer->wp - buffer->rp);
    if (stream->seekTarget >= 0)
        return stream->seekTarget;
    return stream->filePos - (buffer->wp - buffer->rp);
}

namespace {

// The length of the file a read stream reads, learned once.
int64_t FileSize(Kx_Stream* stream)
{
    if (stream->fileSize >= 0)
        return stream->fileSize;
    struct stat info {};
    if (fstat(stream->fd, &info) < 0)
        return Kx_FailStream(stream, Kx_SystemError("fstat"));
    if (S_ISREG(info.st_mode)) {
        stream->fileSize = int64_t(info.st_size) > stream->filePos ? int64_t(info.st_size) : stream->filePos;
        return stream->fileSize;
    }
    // Not a regular file: ask the descriptor, then put it back.
    off_t end = lseek(stream->fd, 0, SEEK_END);
    if (end < 0 || lseek(stream->fd, off_t(stream->filePos), SEEK_SET) < 0)
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    return int64_t(end);
}

int64_t SeekForReading(Kx_Stream* stream, int64_t offset, int origin)
{
    int64_t target = offset;
    if (origin == 2) {
        const int64_t size = FileSize(stream);
        if (size < 0)
            return -1;
        target = offset > INT64_MAX - size ? -1 : size + offset;
    }
    if (target < 0) {
        errno = EINVAL;
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    }
    Kx_Buffer* buffer = stream->buffer;
    const int64_t held = buffer->wp - buffer->base;
    const int64_t heldStart = stream->filePos - held;
    if (target >= heldStart && target <= stream->filePos) {
        // Bytes the buffer still holds: no system call, nothing read again.
        buffer->rp = buffer->base + (target - heldStart);
        if (stream->seekTarget >= 0)
            buffer->eof = 0;  // the end mark went with the pending seek
        stream->seekTarget = -1;
        return target;
    }
    // Elsewhere: the next refill reads there. The held bytes stay, so that a
    // seek back among them (after asking for the file's length, say) finds
    // them still.
    buffer->rp = buffer->wp;
    buffer->eof = 0;
    stream->seekTarget = target;
    return target;
}

}  // namespace

int64_t Kx_FileSeek(Kx_Stream* stream, int64_t offset, int origin)
{
    if (stream->mode == Kx_ModeRead)
        return SeekForReading(stream, offset, origin);
    // Bytes still in a write buffer belong before the new position.
    if (Kx_FileFlush(stream) < 0)
        return -1;
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t position = lseek(stream->fd, off_t(offset), kWhence[origin]);
    if (position < 0)
        return Kx_FailStream(stream, Kx_SystemError("lseek"));
    stream->filePos = int64_t(position);
    return int64_t(position);
}

Kx_Error* Kx_FileClose(Kx_Stream* stream)
{
    int result = close(stream->fd);
    stream->fd = -1;
    if (result < 0 && errno != EINTR)
        return Kx_SystemError("close");
    return nullptr;
}

int Kx_DiscardReadAhead(Kx_Stream* stream)
{
    if (stream->kind != Kx_StreamFile || stream->mode != Kx_ModeRead)
        return 0;
    int64_t position = Kx_Tell(stream);
    if (position < 0)
        return -1;
    // Nothing held is trusted any more, nor the length learned before: the
    // next read goes to the descriptor at the same position.
    Kx_Buffer* buffer = stream->buffer;
    buffer->rp = buffer->wp = buffer->base;
    buffer->eof = 0;
    stream->seekTarget = position;
    stream->fileSize = -1;
    return 0;
}
