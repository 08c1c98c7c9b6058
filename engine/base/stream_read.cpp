// Reading from streams: blocks, bytes, lines and everything at once.
#include "stream_kinds.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Brings bytes into an empty buffer: true when some arrived, false at the end
// of data (or after a failure, reported through `failed`).
bool Refill(Kx_Stream* stream, bool* failed)
{
    Kx_Buffer* buffer = stream->buffer;
    *failed = false;
    if (buffer->eof)
        return false;
    if (Kx_ReadFill(stream) < 0) {
        *failed = true;
        return false;
    }
    // A fill that brought nothing without setting the end mark answers false too, so callers stop
    // instead of looping.
    return buffer->rp < buffer->wp;
}

}  // namespace

// Answers the bytes copied; fewer than count only when data ends or a fill brings nothing; -1 on a
// failure, even after some bytes were copied.
int Kx_Read(Kx_Stream* stream, void* destination, int count)
{
    auto* out = static_cast<unsigned char*>(destination);
    Kx_Buffer* buffer = stream->buffer;
    int total = 0;
    while (total < count) {
        size_t available = size_t(buffer->wp - buffer->rp);
        if (available > 0) {
            size_t n = available < size_t(count - total) ? available : size_t(count - total);
            std::memcpy(out + total, buffer->rp, n);
            buffer->rp += n;
            total += int(n);
            continue;
        }
        if (buffer->eof)
            break;
        // Large reads skip the empty buffer: one copy fewer.
        if (stream->state == Kx_StateReady && stream->mode == Kx_ModeRead && stream->kind != Kx_StreamBuffer &&
            count - total >= buffer->ep - buffer->base) {
            // Reached only with the buffer empty and at least its whole capacity still wanted:
            // with an 8192-byte buffer, a read of 20000 goes straight into the caller's memory.
            bool file = stream->kind == Kx_StreamFile;
            int n = file ? Kx_FileReadDirect(stream, out + total, count - total)
                         : Kx_FilterReadDirect(stream, out + total, count - total);
            if (n < 0)
                return -1;
            total += n;
            if (n > 0 || buffer->eof)
                continue;
            if (file)
                break;
            // The filter wants more room than is left: go through the buffer.
        }
        bool failed;
        if (!Refill(stream, &failed)) {
            // A failure discards what was copied; an end keeps the short total.
            if (failed)
                return -1;
            break;
        }
    }
    return total;
}

int Kx_ReadByte(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    // rp points to unsigned bytes, so a byte answers 0 to 255 and -1 stands apart, for both end of
    // data and failure.
    if (buffer->rp < buffer->wp)
        return *buffer->rp++;
    bool failed;
    if (!Refill(stream, &failed))
        return -1;
    return *buffer->rp++;
}

int Kx_PeekByte(Kx_Stream* stream)
{
    Kx_Buffer* buffer = stream->buffer;
    // The byte stays in the buffer, so the next Kx_ReadByte returns it.
    if (buffer->rp < buffer->wp)
        return *buffer->rp;
    bool failed;
    if (!Refill(stream, &failed))
        return -1;
    return *buffer->rp;
}

// For "ab \t\r\nc" it stores "ab" and answers 2, and the next read starts at c; a line longer than
// size - 1 leaves its rest for the next call, and end of data answers like an empty line.
int Kx_ReadLine(Kx_Stream* stream, char* destination, int size)
{
    if (size <= 1) {
        if (size == 1)
            destination[0] = '\0';
        return 0;
    }
    int length = 0;
    while (length < size - 1) {
        int c = Kx_ReadByte(stream);
        if (c < 0 || c == '\n')
            break;
        if (c == '\r') {
            if (Kx_PeekByte(stream) == '\n')
                Kx_ReadByte(stream);
            break;
        }
        destination[length++] = char(c);
    }
    while (length > 0 && (destination[length - 1] == ' ' || destination[length - 1] == '\t'))
        length--;
    destination[length] = '\0';
    return length;
}

int Kx_ReadAll(Kx_Buffer** out, Kx_Stream* stream)
{
    *out = nullptr;
    unsigned char* area = nullptr;
    size_t capacity = 0;
    size_t chunk = 4096;
    size_t length = 0;
    for (;;) {
        if (length == capacity) {
            chunk *= 2;
            // The chunk doubles before each growth: 8192 first, then 16384 more to 24576, then
            // 32768 more to 57344; the total stays within INT_MAX because Kx_Read takes and this
            // answers an int.
            if (capacity + chunk > size_t(INT_MAX)) {
                std::free(area);
                return -1;
            }
            auto* grown = static_cast<unsigned char*>(std::realloc(area, capacity + chunk));
            if (!grown) {
                std::free(area);
                return -1;
            }
            area = grown;
            capacity += chunk;
        }
        int want = int(capacity - length);
        int n = Kx_Read(stream, area + length, want);
        if (n < 0) {
            std::free(area);
            return -1;
        }
        length += size_t(n);
        // A short read is taken as the end of data.
        if (n < want)
            break;
    }
    // More than 1024 spare bytes are given back; no data leaves base null, and a failed shrink
    // keeps the larger area.
    if (capacity - length > 1024) {
        if (length == 0) {
            std::free(area);
            area = nullptr;
        } else if (auto* trimmed = static_cast<unsigned char*>(std::realloc(area, length))) {
            area = trimmed;
        }
        capacity = length;
    }
    auto* buffer = static_cast<Kx_Buffer*>(std::calloc(1, sizeof(Kx_Buffer)));
    if (!buffer) {
        std::free(area);
        return -1;
    }
    buffer->refs = 1;
    buffer->ownsData = 1;
    buffer->base = buffer->rp = area;
    buffer->wp = buffer->ep = area + length;
    // The buffer owns the area, and its end mark is set since every byte is already here.
    buffer->eof = 1;
    *out = buffer;
    return int(length);
}
