// Writing to streams: blocks, texts and formatted output.
#include "kx_object.h"
#include "stream_kinds.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `format` holds nothing but text, "%d" and "%%".
bool IsPlainFormat(const char* format)
{
    for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p + 2, '%'))
        if (p[1] != 'd' && p[1] != '%')
            return false;
    return true;
}

// Formats a plain format (IsPlainFormat) into `out`, as vsnprintf would;
// the length, or -1 when it does not fit `capacity` with its NUL. A save
// writes one such line per object ("%d %d obj\n"), where the general
// formatter costs more than the object's own text.
int FormatPlain(char* out, size_t capacity, const char* format, va_list args)
{
    size_t length = 0;
    for (const char* p = format; *p; p++) {
        char digits[16];
        const char* piece = p;
        size_t count = 1;
        if (*p == '%') {
            if (*++p == '%') {
                piece = p;
            } else {
                const std::to_chars_result done = std::to_chars(digits, digits + sizeof digits, va_arg(args, int));
                piece = digits;
                count = size_t(done.ptr - digits);
            }
        }
        if (count >= capacity - length)
            return -1;
        std::memcpy(out + length, piece, count);
        length += count;
    }
    out[length] = '\0';
    return int(length);
}

}  // namespace

int Kx_Write(Kx_Stream* stream, const void* bytes, int count)
{
    if (stream->state == Kx_StateDone)
        return 0;
    if (stream->state != Kx_StateReady || stream->mode != Kx_ModeWrite)
        return -1;
    auto* in = static_cast<const unsigned char*>(bytes);
    Kx_Buffer* buffer = stream->buffer;
    int accepted = 0;
    while (accepted < count) {
        // Large writes to a file skip the (empty) buffer.
        if (stream->kind == Kx_StreamFile && buffer->rp == buffer->wp &&
            count - accepted >= buffer->ep - buffer->base) {
            if (Kx_FileWriteDirect(stream, in + accepted, count - accepted) < 0)
                return -1;
            return count;
        }
        size_t room = size_t(buffer->ep - buffer->wp);
        size_t n = room < size_t(count - accepted) ? room : size_t(count - accepted);
        if (n) {
            std::memcpy(buffer->wp, in + accepted, n);
            buffer->wp += n;
            accepted += int(n);
        }
        if (accepted < count) {
            if (Kx_Flush(stream) < 0)
                return -1;
            if (stream->state == Kx_StateDone)
                return accepted;
            if (buffer->wp == buffer->ep)  // nothing made room: never spin
                return Kx_FailStream(stream, Kx_NewError("ioerror: no room to write"));
        }
    }
    return accepted;
}

int Kx_WriteString(Kx_Stream* stream, const char* text)
{
    return Kx_Write(stream, text, int(std::strlen(text)));
}

int Kx_Printf(Kx_Stream* stream, const char* format, ...)
{
    char small[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = -1;
    if (IsPlainFormat(format)) {
        va_list plain;
        va_copy(plain, args);
        length = FormatPlain(small, sizeof small, format, plain);
        va_end(plain);
    }
    if (length < 0)
        length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    int result = -1;
    if (length >= 0 && length < int(sizeof small)) {
        result = Kx_Write(stream, small, length);
    } else if (length >= 0) {
        auto* text = static_cast<char*>(std::malloc(size_t(length) + 1));
        if (text) {
            std::vsnprintf(text, size_t(length) + 1, format, again);
            result = Kx_Write(stream, text, length);
            std::free(text);
        }
    }
    va_end(again);
    return result;
}

int Kx_WriteObjectText(Kx_Stream* stream, const Kx_Object* object, int tight)
{
    // Most objects fit the small area: printed once, not measured first.
    char small[1024];
    int32_t length = Kx_PrintObject(small, sizeof small, object, tight);
    if (length < int32_t(sizeof small))
        return Kx_Write(stream, small, length);
    if (length == INT32_MAX)
        return -1;  // too long to be written in one piece
    auto* text = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!text)
        return -1;
    Kx_PrintObject(text, length + 1, object, tight);
    int result = Kx_Write(stream, text, length);
    std::free(text);
    return result;
}
