// Buffers: a reference-counted byte area with a read and a write position.
#include "kx_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// No buffer grows past this: a filter that keeps asking for room without
// making progress ends in Kx_OutOfMemory instead of exhausting the machine.
constexpr size_t kMaxBufferCapacity = size_t(1) << 30;
constexpr size_t kMinGrownCapacity = 256;

// Areas start on a cache line: the kernel copies file data into a misaligned
// area several times slower.
constexpr size_t kAreaAlignment = 64;
// Below this an area is taken as it comes: small areas (a stamp's content
// stream, a short decoded stream) are never filled by the kernel in bulk,
// and an aligned allocation costs several times an ordinary one in time
// and in the heap's leftovers around it.
constexpr size_t kMinAlignedCapacity = 4096;

unsigned char* NewArea(size_t capacity)
{
    if (capacity < kMinAlignedCapacity) return static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1));
    size_t size = (capacity + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment;
    return static_cast<unsigned char*>(std::aligned_alloc(kAreaAlignment, size));
}

// A copy at most this long shares one allocation with its record (a page's
// small content stream, say): half the allocations, and nothing in between.
constexpr size_t kMaxInlineCopy = 1024;

// The record and the `count` bytes after it in one allocation. The area is
// not a separate one (ownsData 0): it goes when the record goes.
Kx_Error* NewInlineCopy(Kx_Buffer** out, const void* bytes, size_t count)
{
    void* block = std::malloc(sizeof(Kx_Buffer) + count);
    if (!block)
        return Kx_OutOfMemory;
    auto* buffer = new (block) Kx_Buffer{};
    buffer->refs = 1;
    buffer->base = static_cast<unsigned char*>(block) + sizeof(Kx_Buffer);
    if (count)
        std::memcpy(buffer->base, bytes, count);
    buffer->rp = buffer->base;
    buffer->wp = buffer->ep = buffer->base + count;
    buffer->eof = 1;
    *out = buffer;
    return nullptr;
}

}  // namespace

Kx_Error* Kx_NewBuffer(Kx_Buffer** out, size_t capacity)
{
    *out = nullptr;
    if (capacity > kMaxBufferCapacity)
        return Kx_OutOfMemory;
    auto* buffer = static_cast<Kx_Buffer*>(std::calloc(1, sizeof(Kx_Buffer)));
    if (!buffer)
        return Kx_OutOfMemory;
    buffer->base = NewArea(capacity);
    if (!buffer->base) {
        std::free(buffer);
        return Kx_OutOfMemory;
    }
    buffer->refs = 1;
    buffer->ownsData = 1;
    buffer->rp = buffer->wp = buffer->base;
    buffer->ep = buffer->base + capacity;
    *out = buffer;
    return nullptr;
}

Kx_Error* Kx_NewBufferWithData(Kx_Buffer** out, const void* bytes, size_t count)
{
    if (count <= kMaxInlineCopy)
        return NewInlineCopy(out, bytes, count);
    Kx_Error* error = Kx_NewBuffer(out, count);
    if (error)
        return error;
    if (count)
        std::memcpy((*out)->base, bytes, count);
    (*out)->wp = (*out)->base + count;
    (*out)->eof = 1;
    return nullptr;
}

Kx_Buffer* Kx_KeepBuffer(Kx_Buffer* buffer)
{
    buffer->refs++;
    return buffer;
}

void Kx_DropBuffer(Kx_Buffer* buffer)
{
    if (!buffer || --buffer->refs > 0)
        return;
    if (buffer->ownsData)
        std::free(buffer->base);
    std::free(buffer);
}

Kx_Error* Kx_GrowBuffer(Kx_Buffer* buffer)
{
    size_t capacity = size_t(buffer->ep - buffer->base);
    size_t grown = capacity < kMinGrownCapacity / 2 ? kMinGrownCapacity : capacity * 2;
    if (grown > kMaxBufferCapacity)
        return Kx_OutOfMemory;
    size_t readOffset = size_t(buffer->rp - buffer->base);
    size_t writeOffset = size_t(buffer->wp - buffer->base);

    unsigned char* area = NewArea(grown);
    if (!area)
        return Kx_OutOfMemory;
    if (writeOffset)
        std::memcpy(area, buffer->base, writeOffset);
    if (buffer->ownsData)
        std::free(buffer->base);
    buffer->ownsData = 1;  // a borrowed area is left to its owner
    buffer->base = area;
    buffer->rp = area + readOffset;
    buffer->wp = area + writeOffset;
    buffer->ep = area + grown;
    return nullptr;
}

void Kx_CompactBuffer(Kx_Buffer* buffer)
{
    if (buffer->rp == buffer->base)
        return;
    size_t unread = size_t(buffer->wp - buffer->rp);
    if (unread)
        std::memmove(buffer->base, buffer->rp, unread);
    buffer->rp = buffer->base;
    buffer->wp = buffer->base + unread;
}
