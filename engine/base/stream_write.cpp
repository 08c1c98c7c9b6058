// Writing to streams: blocks, texts and formatted output.
#include "kx_object.h"
#include "stream_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    int length = std::vsnprintf(small, sizeof small, format, args);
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
